// One location's backups side by side, oldest at the left: for each save a
// bar per distinct content, and any older or newer one restored by a click.
import { useAtomValue } from "jotai";
import { Suspense, useDeferredValue, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { restoreSave } from "../../bridge/commands";
import type { SaveFileEntry } from "../../bridge/records";
import { askYesNo } from "../../bridge/services";
import { BackButton, Controls, ControlsCheckbox, SearchBox } from "../../components/Controls";
import { ErrorBoundary, errorMessage } from "../../components/errors/ErrorBoundary";
import { useSaveScroll } from "../../components/scrolling";
import { PlatformInfoSelectorFamily } from "../../state/platforms";
import { AllBackupZipsFilesSelectorFamily, backupArchivePath, pocketSavesFilesListSelector } from "./savesSelectors";
import {
  barsFor,
  columnName,
  currentCrcs,
  filterHistories,
  groupByPlatform,
  saveHistories,
  type Bar,
  type SaveHistory,
} from "./timeline";

type Props = { location: string; onBack: () => void };

// Every column is named after its backup, so a bar spans from one name to another.
function columnsTemplate(columns: readonly SaveFileEntry[]): CSSProperties {
  return { gridTemplateColumns: `${columns.map((c) => `[${columnName(c)}] minmax(0, 1fr)`).join(" ")} [end]` };
}

const asDate = (seconds: number) => new Date(seconds * 1000);
const crcText = (crc: number) => crc.toString(16).padStart(8, "0");

export function SaveTimeline({ location, onBack }: Props) {
  const { t } = useTranslation("save_info");
  const backups = useAtomValue(AllBackupZipsFilesSelectorFamily(location));
  const current = useAtomValue(pocketSavesFilesListSelector);
  const [hideUnchanged, setHideUnchanged] = useState(true);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [failure, setFailure] = useState<string | null>(null);
  const scroll = useSaveScroll();
  // The current-saves list a restore waits to see replaced.
  const restoring = useRef<SaveFileEntry[] | null>(null);

  useEffect(() => {
    if (restoring.current && restoring.current !== current) {
      restoring.current = null;
      scroll.pop();
    }
  }, [current, scroll]);

  const columns = useMemo(() => backups.map((b) => b.zip), [backups]);
  const histories = useMemo(() => saveHistories(backups), [backups]);
  const groups = useMemo(
    () => groupByPlatform(filterHistories(histories, hideUnchanged, deferredSearch)),
    [histories, hideUnchanged, deferredSearch],
  );
  const crcs = useMemo(() => currentCrcs(current), [current]);
  const template = columnsTemplate(columns);

  const restore = async (save: SaveHistory, bar: Bar) => {
    setFailure(null);
    if (!(await askYesNo(t("confirm_restore"), { title: "Tessary" }))) return;
    restoring.current = current;
    scroll.push();
    try {
      await restoreSave(backupArchivePath(location, bar.zip.filename), save.path);
    } catch (error) {
      restoring.current = null;
      scroll.pop();
      setFailure(`${save.path}: ${errorMessage(error)}`);
    }
  };

  return (
    <>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
        <SearchBox value={search} placeholder={t("controls.search")} onChange={setSearch} />
        <ControlsCheckbox checked={hideUnchanged} onChange={setHideUnchanged}>
          {t("controls.hide_unchanged")}
        </ControlsCheckbox>
      </Controls>
      {failure && (
        <p className="save-timeline__failure" role="alert">
          {failure}
        </p>
      )}
      <div className="save-timeline" style={{ "--columns": columns.length } as CSSProperties}>
        <div className="save-timeline__header" style={template}>
          {columns.map((column) => (
            <div className="save-timeline__date" key={column.filename} data-column={columnName(column)}>
              <span>{t("date", { date: asDate(column.last_modified) })}</span>
              <span className="save-timeline__time">{t("time", { date: asDate(column.last_modified) })}</span>
            </div>
          ))}
        </div>
        <div className="save-timeline__body">
          <div className="save-timeline__stripes" style={template} aria-hidden>
            {columns.map((column) => (
              <div className="save-timeline__stripe" key={column.filename} />
            ))}
          </div>
          {groups.map(({ platform, saves }) => (
            <section className="save-timeline__group" key={platform}>
              <ErrorBoundary>
                <Suspense fallback={<h3 className="save-timeline__platform">{platform}</h3>}>
                  <PlatformHeader platform={platform} />
                </Suspense>
              </ErrorBoundary>
              {saves.map((save) => (
                <div className="save-timeline__save" key={save.path}>
                  <div className="save-timeline__path">{save.path}</div>
                  <div className="save-timeline__bars" style={template}>
                    {barsFor(save, columns, crcs.get(save.path)).map((bar) => (
                      <TimelineBar key={bar.crc32} bar={bar} onRestore={() => void restore(save, bar)} />
                    ))}
                  </div>
                </div>
              ))}
            </section>
          ))}
        </div>
      </div>
    </>
  );
}

function PlatformHeader({ platform }: { platform: string }) {
  const { platform: info } = useAtomValue(PlatformInfoSelectorFamily(platform));
  return <h3 className="save-timeline__platform">{info.name}</h3>;
}

type BarProps = { bar: Bar; onRestore: () => void };

function TimelineBar({ bar, onRestore }: BarProps) {
  const { t } = useTranslation("save_info");
  // By number: two backups of the same second share a name.
  const place: CSSProperties = { gridColumn: `${bar.start + 1} / ${bar.end + 2}` };
  const className = `save-timeline__bar save-timeline__bar--${bar.label}`;
  const title = `CRC32 ${crcText(bar.crc32)}`;
  if (bar.label === "current") {
    return (
      <div className={className} style={place} title={title} data-crc={crcText(bar.crc32)}>
        {t("current")}
      </div>
    );
  }
  return (
    <button type="button" className={className} style={place} title={title} data-crc={crcText(bar.crc32)} onClick={onRestore}>
      {t(bar.label)}
    </button>
  );
}
