// The device's own lettering, registered under its family name; canvas text
// drawn before the face has loaded would fall back to another font for good.
import fontUrl from "@fontsource/press-start-2p/files/press-start-2p-latin-400-normal.woff2?url";

export const DEVICE_FONT = "GamePocket";

let loading: Promise<void> | undefined;

export function loadDeviceFont(): Promise<void> {
  loading ??= (async () => {
    const face = new FontFace(DEVICE_FONT, `url(${fontUrl})`);
    document.fonts.add(face);
    await face.load();
  })();
  return loading;
}
