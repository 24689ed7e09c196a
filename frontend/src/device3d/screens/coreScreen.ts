// Drawing of a core's screen: the banner across a dark surface and the core's
// identifier in the device font, as large as fits.
import { DEVICE_FONT } from "./deviceFont";

export const CORE_SCREEN = { width: 800, height: 720, textWidth: 720, baseline: 640 } as const;

type Context2D = Pick<CanvasRenderingContext2D, "font" | "measureText">;

// Steps down from 31 by one, in fives of pixels, until the text fits; an
// identifier too long even at 5 px ends at 0 px, drawn invisible.
export function fitFontSize(context: Context2D, text: string): number {
  let size = 32;
  do {
    size -= 1;
    context.font = `${size * 5}px ${DEVICE_FONT}`;
  } while (size > 0 && context.measureText(text).width > CORE_SCREEN.textWidth);
  return size * 5;
}

export function drawCoreScreen(
  context: CanvasRenderingContext2D,
  banner: CanvasImageSource & { width: number; height: number },
  coreId: string,
): void {
  const { width, height, baseline } = CORE_SCREEN;
  context.fillStyle = "#222";
  context.fillRect(0, 0, width, height);
  const scale = width / banner.width;
  context.drawImage(banner, 0, height / 2 - (banner.height * scale) / 2, width, banner.height * scale);
  fitFontSize(context, coreId);
  context.fillStyle = "white";
  context.textAlign = "center";
  context.fillText(coreId, width / 2, baseline);
}
