// Writing, copying, renaming and deleting palettes on the card. Every card
// path is made under the palettes folder by the one path helper.
import { copyFiles, deleteFiles, downconvertSinglePalFile, fileExists, saveFile } from "../../bridge/commands";
import { writeClipboardText } from "../../bridge/services";
import { duplicatePalettePath, encodePaletteFile, freePalettePath, IMPORTED_PALETTE, NEW_PALETTE, PALETTES_FOLDER, type PaletteColours, type PaletteCode } from "../../formats/palette";
import { joinUnder } from "../../support/safePath";
import { gbpPath, palettePathFromName, planRename } from "./paletteLogic";

export type PaletteCard = { root: string; convert: boolean };

export const cardPath = (palettePath: string) => joinUnder(PALETTES_FOLDER, palettePath);
export const absolutePath = (card: PaletteCard, palettePath: string) => joinUnder(`${card.root}/${PALETTES_FOLDER}`, palettePath);

// Writes the 56 bytes (replacing a palette of that path) and, when the card
// asks for it, the short ".gbp" form beside them.
export async function writePaletteFile(card: PaletteCard, colours: PaletteColours, palettePath: string): Promise<void> {
  const path = absolutePath(card, palettePath);
  await saveFile(path, encodePaletteFile(colours));
  if (card.convert) await downconvertSinglePalFile(path);
}

// Never replaces a palette: "a_new_palette", or the first free name after
// it. The card has the last word, as the list may not show a palette just made.
export async function newPalette(card: PaletteCard, existing: readonly string[]): Promise<string> {
  const taken = [...existing];
  let path = freePalettePath("/a_new_palette.pal", taken);
  while (await fileExists(cardPath(path))) {
    taken.push(path);
    path = freePalettePath("/a_new_palette.pal", taken);
  }
  await writePaletteFile(card, NEW_PALETTE, path);
  return path;
}

export async function duplicatePalette(card: PaletteCard, palettePath: string): Promise<string> {
  const copy = duplicatePalettePath(palettePath);
  await copyFiles([{ origin: absolutePath(card, palettePath), destination: absolutePath(card, copy) }]);
  return copy;
}

let renames = 0;
const detourName = (to: string) => `${to.replace(/[^/\\]*$/, "")}.tessary-tmp-rename-${Date.now().toString(36)}${renames++}.pal`;

// The original goes only once its copy is there; a change of case alone
// goes by a temporary name, since the card takes both names for one file.
async function moveFile(card: PaletteCard, from: string, to: string, caseOnly: boolean): Promise<void> {
  if (caseOnly) {
    const detour = detourName(to);
    await copyFiles([{ origin: absolutePath(card, from), destination: absolutePath(card, detour) }]);
    await deleteFiles([cardPath(from)]);
    await copyFiles([{ origin: absolutePath(card, detour), destination: absolutePath(card, to) }]);
    await deleteFiles([cardPath(detour)]);
    return;
  }
  await copyFiles([{ origin: absolutePath(card, from), destination: absolutePath(card, to) }]);
  await deleteFiles([cardPath(from)]);
}

export class PaletteExistsError extends Error {
  constructor(readonly other: string) {
    super(`A palette named ${other.replace(/^[/\\]+/, "")} already exists`);
    this.name = "PaletteExistsError";
  }
}

// Gives the new path, or the old one when the name did not change.
export async function renamePalette(card: PaletteCard, from: string, fieldText: string, existing: readonly string[]): Promise<string> {
  const plan = planRename(from, fieldText, existing);
  if (plan.kind === "none") return from;
  if (plan.kind === "refused") throw new PaletteExistsError(plan.other);
  await moveFile(card, from, plan.to, plan.caseOnly);
  // The device must not keep showing a palette under its old name.
  if (card.convert && (await fileExists(cardPath(gbpPath(from))))) {
    await moveFile(card, gbpPath(from), gbpPath(plan.to), plan.caseOnly);
  }
  return plan.to;
}

export async function deletePalette(card: PaletteCard, palettePath: string): Promise<void> {
  const paths = [cardPath(palettePath)];
  if (card.convert && (await fileExists(cardPath(gbpPath(palettePath))))) paths.push(cardPath(gbpPath(palettePath)));
  await deleteFiles(paths);
}

export const copyPaletteCode = (code: string) => writeClipboardText(code);

// The code's own path (sub-folders kept, nothing above the folder), or a
// free plain name when the code carries none. Not converted to ".gbp".
export async function addPaletteFromCode(card: PaletteCard, code: PaletteCode, existing: readonly string[]): Promise<string> {
  const path = code.name === null ? freePalettePath(`/${IMPORTED_PALETTE}.pal`, existing) : palettePathFromName(code.name);
  await saveFile(absolutePath(card, path), code.data);
  return path;
}
