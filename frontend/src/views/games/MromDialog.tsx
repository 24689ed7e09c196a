// Moves Game Boy cartridge dumps into the normal game folders, each with the
// save the user picks, and shows each dump's library image.
import { atom, useAtomValue } from "jotai";
import { Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { copyFiles, fileExists, getFileMetadata, moveGame, readBinaryFile } from "../../bridge/commands";
import { rgbaToDataUrl } from "../../bridge/deviceImages";
import { WalkDirSelectorFamily } from "../../state/readers";
import { fsWatchTick } from "../../state/ticks";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { DEVICE_FONT, loadDeviceFont } from "../../components/deviceFont";
import { decodeLibraryImage, drawLibraryPlaceholder, LIBRARY_PLACEHOLDER_SIDE, libraryImagePath } from "../../formats/libraryImage";
import { drawingSurface } from "../../support/canvas";
import { pocketPathAtom } from "../../state/card";
import { recordFamily } from "../../state/recordFamily";
import { QuietBoundary } from "../cores/QuietBoundary";
import { describeDump, dumpedSavePath, MROM_EXTENSIONS, MROM_FOLDER, moveDumps, pocketSavePath, type MromDump, type SaveChoice } from "./mromLogic";

export const mromDumpedROMSListSelector = atom(async (get) => {
  get(fsWatchTick(MROM_FOLDER));
  const found = await get(WalkDirSelectorFamily({ path: MROM_FOLDER, extensions: MROM_EXTENSIONS }));
  const dumps: MromDump[] = [];
  for (const walkPath of found) {
    const path = `${MROM_FOLDER}/${walkPath.replace(/^\/+/, "")}`;
    const [metadata, dumpedSave, pocketSave] = await Promise.all([
      getFileMetadata(path).catch(async (failure: unknown) => {
        if (await fileExists(path)) throw failure;
        return null;
      }),
      fileExists(dumpedSavePath(path)),
      fileExists(pocketSavePath(path)),
    ]);
    // Moved away between the listing and its reading (a move under way): no longer a dump here.
    if (!metadata) continue;
    dumps.push(describeDump(walkPath, metadata.crc32, { dumpedSave, pocketSave }));
  }
  return dumps;
});

// Drawn once, after the device's font is in.
let placeholder: Promise<string> | null = null;
function libraryPlaceholderUrl(): Promise<string> {
  placeholder ??= loadDeviceFont().then(() => {
    const { canvas, context } = drawingSurface(LIBRARY_PLACEHOLDER_SIDE, LIBRARY_PLACEHOLDER_SIDE, "Failed to get canvas context");
    drawLibraryPlaceholder(context, DEVICE_FONT);
    return canvas.toDataURL("image/png");
  });
  return placeholder;
}

// The game's library image, or the "?" stand-in when it has none (or one too short to say its size).
const LibraryImageSelectorFamily = recordFamily(({ crc32, platform }: { crc32: string; platform: string }) =>
  atom(async (get) => {
    const path = libraryImagePath(Number.parseInt(crc32, 16), platform);
    get(fsWatchTick(path));
    if (!(await fileExists(path))) return { url: await libraryPlaceholderUrl(), placeholder: true };
    const image = decodeLibraryImage(await readBinaryFile(path));
    if (image.kind !== "image") return { url: await libraryPlaceholderUrl(), placeholder: true };
    return { url: rgbaToDataUrl(image.image), placeholder: false };
  }),
);

function LibraryImage({ crc32, platform }: { crc32: string; platform: string }) {
  const { url, placeholder: standIn } = useAtomValue(LibraryImageSelectorFamily({ crc32, platform }));
  return <img className="mrom__image" src={url} alt="" data-placeholder={standIn || undefined} />;
}

function Row({ row, onChange }: { row: MromDump; onChange: (row: MromDump) => void }) {
  const tick = (choice: SaveChoice) => (checked: boolean) => onChange({ ...row, save: checked ? choice : "none" });
  const empty = <span className="mrom__image mrom__image--empty" />;
  return (
    <tr className="mrom__row" data-crc={row.crc32}>
      <td>{row.platform}</td>
      <td>
        <QuietBoundary fallback={empty}>
          <Suspense fallback={empty}>
            <LibraryImage crc32={row.crc32} platform={row.platform} />
          </Suspense>
        </QuietBoundary>
      </td>
      <td className="mrom__name">{row.name}</td>
      <td>
        <input className="mrom__dest" type="text" value={row.dest} onChange={(event) => onChange({ ...row, dest: event.target.value })} />
      </td>
      <td>
        <input type="checkbox" checked={row.save === "dump"} disabled={!row.dumpedSave} onChange={(event) => tick("dump")(event.target.checked)} />
      </td>
      <td>
        <input type="checkbox" checked={row.save === "pocket"} disabled={!row.pocketSave} onChange={(event) => tick("pocket")(event.target.checked)} />
      </td>
    </tr>
  );
}

function Mrom({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("mrom");
  const dumps = useAtomValue(mromDumpedROMSListSelector);
  const root = useAtomValue(pocketPathAtom) ?? "";
  const [rows, setRows] = useState<MromDump[]>(dumps);
  const [moving, setMoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (dumps.length === 0) setRows([]);
  }, [dumps]);
  const move = async () => {
    setMoving(true);
    setError(null);
    try {
      await moveDumps(rows, root, {
        copy: (origin, destination) => copyFiles([{ origin, destination }]),
        move: (source, destination) => moveGame(source, destination),
      });
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setMoving(false);
    }
  };
  return (
    <>
      <h2 className="modal__title">{t("title")}</h2>
      <table className="mrom__table">
        <thead>
          <tr>
            <th>{t("headers.platform")}</th>
            <th>{t("headers.library_image")}</th>
            <th>{t("headers.name")}</th>
            <th>{t("headers.destination")}</th>
            <th>{t("headers.dumped_save")}</th>
            <th>{t("headers.pocket_save")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <Row key={row.crc32} row={row} onChange={(changed) => setRows((all) => all.map((item) => (item.crc32 === row.crc32 ? changed : item)))} />
          ))}
        </tbody>
      </table>
      {error && (
        <div role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
      <div className="modal__buttons">
        {moving ? (
          <Loader />
        ) : (
          rows.length > 0 && (
            <button type="button" onClick={() => void move()}>
              {t("move_dumps")}
            </button>
          )
        )}
        <button type="button" onClick={onClose}>
          {t("close_button")}
        </button>
      </div>
    </>
  );
}

export default function MromDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal className="mrom">
      <Mrom onClose={onClose} />
    </Modal>
  );
}
