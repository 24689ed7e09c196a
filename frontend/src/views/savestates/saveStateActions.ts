// Deleting states and exporting a camera state's photos.
import { deleteFiles, readBinaryFile, saveFile } from "../../bridge/commands";
import { confirmOkCancel, openPath, pickPath } from "../../bridge/services";
import { CAMERA_PHOTO, cameraPhotoFileName, cameraSavPath, type CameraColourMap } from "../../formats/cameraPhotos";
import { SAVE_STATES_FOLDER } from "../../formats/saveState";
import { dataUrlBytes } from "../../support/canvas";
import { joinUnder } from "../../support/safePath";
import { cameraPhotoPng } from "./saveStateSelectors";

// Only the ".sta" files go; a ".sav" beside them stays. False when the user
// did not confirm.
export async function deleteSaveStates(statePaths: readonly string[], question: string): Promise<boolean> {
  if (!(await confirmOkCancel(question, { kind: "warning" }))) return false;
  await deleteFiles(statePaths.map((path) => `${SAVE_STATES_FOLDER}/${path}`));
  return true;
}

// All 30 photos, or the one given, as PNG files in a folder the user picks,
// which then opens in the file manager. Gives the number of files written.
export async function exportCameraPhotos(statePath: string, index: number | null, colours: CameraColourMap): Promise<number> {
  const folder = await pickPath({ title: "Save Photos", directory: true });
  if (!folder) return 0;
  const sav = await readBinaryFile(`${SAVE_STATES_FOLDER}/${cameraSavPath(statePath)}`);
  const indexes = index === null ? Array.from({ length: CAMERA_PHOTO.COUNT }, (_, photo) => photo) : [index];
  await Promise.all(
    indexes.map((photo) => saveFile(joinUnder(folder, cameraPhotoFileName(photo)), dataUrlBytes(cameraPhotoPng(sav, photo, colours)))),
  );
  await openPath(folder);
  return indexes.length;
}
