// WebGL uploads a bitmap as it was decoded, ignoring the flip that turns an
// image element's top row into the texture's top: a picture for a screen is
// decoded flipped instead.
export function decodeScreenPicture(file: Blob): Promise<ImageBitmap> {
  return createImageBitmap(file, { imageOrientation: "flipY" });
}
