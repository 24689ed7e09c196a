// Upscaling, saving and exporting screenshots, and deleting them.
import { deleteFiles, saveFile } from "../../bridge/commands";
import { pickPath, pickSavePath } from "../../bridge/services";
import { blobBytes, canvasToPng, drawingSurface } from "../../support/canvas";
import { exportFileName, joinUnder } from "../../support/safePath";
import { SCREENSHOTS_FOLDER, upscaledSize, type VideoJson } from "./screenshotLogic";

// Nearest-neighbour scaling to the core's video aspect (see upscaledSize),
// as a PNG.
export async function upscaleScreenshot(video: VideoJson, picture: HTMLImageElement, raw: boolean): Promise<Blob> {
  const size = upscaledSize(video, picture.naturalWidth, picture.naturalHeight, raw);
  const { canvas, context } = drawingSurface(size.width, size.height, "Unable to get canvas context");
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, size.width, size.height);
  return canvasToPng(canvas);
}

// False when the user cancelled the dialog.
export async function saveScreenshot(fileName: string, image: Blob): Promise<boolean> {
  const path = await pickSavePath({ title: "Save screenshot", filters: [{ name: "image", extensions: ["png"] }], defaultPath: fileName });
  if (!path) return false;
  await saveFile(path, await blobBytes(image));
  return true;
}

export type ExportItem = { fileName: string; game: string; image: Blob };

// The pictures are made first, then the folder is asked for; nothing is
// written without one. Gives the number of files written.
export async function exportScreenshots(make: () => Promise<ExportItem[]>): Promise<number> {
  const items = await make();
  const folder = await pickPath({ title: "Save Screenshots", directory: true });
  if (!folder) return 0;
  await Promise.all(
    items.map(async ({ fileName, game, image }) => saveFile(joinUnder(folder, exportFileName(game, fileName)), await blobBytes(image))),
  );
  return items.length;
}

export function deleteScreenshots(names: readonly string[]): Promise<true> {
  return deleteFiles(names.map((name) => `${SCREENSHOTS_FOLDER}/${name}`));
}
