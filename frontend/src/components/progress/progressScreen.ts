// What the handheld's screen shows during a long operation: a bar, the
// percentage and a line of text, in the original handheld's greens.
export const PROGRESS_SCREEN = { width: 640, height: 560 } as const;

const LARGEST_MESSAGE_PX = 160;
const MESSAGE_STEP_PX = 4;

// The largest size, from 160 px down in steps of 4, at which the message
// takes at most 80 % of the width.
export function messageFontSize(widthAt: (px: number) => number, canvasWidth: number = PROGRESS_SCREEN.width): number {
  let size = LARGEST_MESSAGE_PX;
  while (size > MESSAGE_STEP_PX && widthAt(size) > canvasWidth * 0.8) size -= MESSAGE_STEP_PX;
  return size;
}

export function drawProgressScreen(
  context: CanvasRenderingContext2D,
  { value, max = 100, message, font }: { value?: number; max?: number; message?: string | null; font: string },
): void {
  const { width, height } = PROGRESS_SCREEN;
  const shown = value ?? 33;
  context.fillStyle = "#0f380f";
  context.fillRect(0, 0, width, height);
  context.fillStyle = "#306230";
  context.fillRect(0, 0, (width * shown) / max, height);

  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillStyle = "#9bbc0f";
  context.font = `280px ${font}`;
  context.fillText(`${Math.round((shown / max) * 100)}%`, width / 2, height / 2);

  if (!message) return;
  const size = messageFontSize((px) => {
    context.font = `${px}px ${font}`;
    return context.measureText(message).width;
  });
  context.font = `${size}px ${font}`;
  context.fillStyle = "#8bac0f";
  context.fillText(message, width / 2, height * 0.9);
}
