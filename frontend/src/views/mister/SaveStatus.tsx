// The selected save on both sides: times and CRC-32 values, and the two copy
// controls. The screen never picks a direction; it only shows whether the
// two copies are equal.
import { useAtomValue } from "jotai";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { send } from "../../bridge/events";
import { useNativeEvent } from "../../components/useNativeEvent";
import { askYesNo } from "../../bridge/services";
import { bemClass } from "../../components/bem";
import { useFormats } from "../../i18n/useFormats";
import { pocketPathAtom } from "../../state/card";
import { misterSaveMappingSetting } from "../../state/localSettings";
import { cardSavePath, crcText, mappedFolders, MISTER_SAVES_ROOT, misterTargetPath, saveParts } from "./saves";
import { lookUpSave, type Lookup } from "./session";

type Direction = "to_pocket" | "to_mister";

function CopyControl({ direction, equal, onClick }: { direction: Direction; equal: boolean; onClick: () => void }) {
  const { t } = useTranslation("mister_sync");
  const label = t(`copy.${direction}`);
  return (
    <button
      type="button"
      className={bemClass("mister-status", "copy", { equal, [direction]: true })}
      title={label}
      aria-label={label}
      onClick={onClick}
    >
      <svg viewBox="0 0 64 16" aria-hidden="true">
        {equal ? (
          <rect x="4" y="6" width="56" height="4" rx="2" />
        ) : direction === "to_mister" ? (
          <path d="M4 6h44V1l14 7-14 7v-5H4z" />
        ) : (
          <path d="M60 6H16V1L2 8l14 7v-5h44z" />
        )}
      </svg>
    </button>
  );
}

export function SaveStatus({ save }: { save: string }) {
  const { t } = useTranslation("mister_sync");
  const { dateTime } = useFormats();
  const root = useAtomValue(pocketPathAtom) ?? "";
  const mapping = useAtomValue(misterSaveMappingSetting);
  const { platform, file } = saveParts(save);
  const folders = useMemo(() => mappedFolders(mapping, platform), [mapping, platform]);
  const [chosenFolder, setChosenFolder] = useState(folders[0] ?? "");
  const [refreshed, setRefreshed] = useState(0);
  const [lookup, setLookup] = useState<Lookup | null>(null);

  useNativeEvent("mister-save-sync-moved-save", () => setRefreshed(Date.now()));

  const foldersKey = JSON.stringify(folders);
  useEffect(() => {
    setLookup(null);
    const asked = lookUpSave(save, { file, platforms: JSON.parse(foldersKey) as string[] });
    let current = true;
    asked.result.then(
      (found) => current && setLookup(found),
      // An unreadable card copy leaves the panel loading, as a lost answer does.
      () => undefined,
    );
    return () => {
      current = false;
      asked.cancel();
    };
  }, [save, file, foldersKey, refreshed]);

  if (!lookup) return null;
  const { mister, pocket } = lookup;
  const equal = mister.crc32 === pocket.crc32;
  const target = misterTargetPath(mister.path, chosenFolder, folders, file);
  const when = (ms: number) => dateTime(new Date(ms), { dateStyle: "medium", timeStyle: "medium" });
  const cardPath = cardSavePath(root, save);

  // Replacing a copy that differs asks first, naming both times.
  const confirmed = (direction: Direction) => {
    if (mister.crc32 === null || equal) return Promise.resolve(true);
    const times = { pocketTime: when(pocket.timestamp), misterTime: mister.timestamp ? when(mister.timestamp) : "" };
    return askYesNo(t(`confirm.${direction}`, times), { title: "MiSTer", kind: "warning" });
  };
  const toMister = async () => {
    if (target && (await confirmed("to_mister"))) await send("mister-save-sync-move-save-to-mister", { from: cardPath, to: target });
  };
  const toPocket = async () => {
    if (mister.path && (await confirmed("to_pocket"))) await send("mister-save-sync-move-save-to-pocket", { from: mister.path, to: cardPath });
  };

  return (
    <div className={`surface ${bemClass("mister-status", null, { equal, unequal: !equal })}`} data-comparison={equal ? "equals" : "unequal"}>
      <div className="mister-status__side mister-status__side--pocket">
        <div className="mister-status__heading">{t("pocket")}</div>
        <div className="mister-status__path">{save}</div>
        <div className="mister-status__time">{when(pocket.timestamp)}</div>
        <code className="mister-status__crc">{crcText(pocket.crc32)}</code>
      </div>
      <div className="mister-status__middle">
        {target && mister.crc32 !== null && <CopyControl direction="to_pocket" equal={equal} onClick={() => void toPocket()} />}
        {target && <CopyControl direction="to_mister" equal={equal} onClick={() => void toMister()} />}
      </div>
      <div className="mister-status__side mister-status__side--mister">
        {target ? (
          <>
            <div className="mister-status__heading">{t("mister")}</div>
            <div className="mister-status__path">{target.replace(MISTER_SAVES_ROOT, "")}</div>
            {mister.timestamp !== null && <div className="mister-status__time">{when(mister.timestamp)}</div>}
            <code className="mister-status__crc">{mister.crc32 !== null ? crcText(mister.crc32) : t("not_found")}</code>
            {folders.length > 1 && mister.path === null && (
              <select
                className="mister-status__folder"
                aria-label={t("mister")}
                value={chosenFolder}
                onChange={(event) => setChosenFolder(event.target.value)}
              >
                {folders.map((folder, i) => (
                  <option key={`${folder}-${i}`} value={folder}>
                    {folder}
                  </option>
                ))}
              </select>
            )}
          </>
        ) : (
          <div className="mister-status__unmapped">{t("unsupported", { platform })}</div>
        )}
      </div>
    </div>
  );
}
