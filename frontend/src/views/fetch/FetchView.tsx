// Folders on the computer and internet archive items kept in step with card
// folders: one row per item of the card configuration with how many of its
// files the card has, and a Fetch for the rest.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { copyFiles } from "../../bridge/commands";
import { confirmOkCancel } from "../../bridge/services";
import { fsWatchTick } from "../../state/ticks";
import { bemClass } from "../../components/bem";
import { Controls, ControlsButton } from "../../components/Controls";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { JobsList } from "../../components/progress/JobsList";
import { ProgressBar, ProgressLoader } from "../../components/progress/ProgressBar";
import { useAction } from "../../components/useAction";
import { pocketPathAtom } from "../../state/card";
import { TessaryConfigSelector, updateConfig, type FetchItem } from "../../state/config";
import { useHoldGlobalZipInstall } from "../../state/zipInstall";
import { AddFetchDialog } from "./AddFetchDialog";
import { ArchiveItemFilesSelectorFamily, FolderFileInfoSelectorFamily, useSettledFolder } from "./fetchData";
import { FailureBoundary } from "./FailureBoundary";
import {
  archiveDownloads,
  archiveJobId,
  archiveState,
  cardFolder,
  filesystemCopies,
  filesystemState,
  isFilesystem,
  type ArchiveFetch,
  type FetchState,
  type FilesystemFetch,
} from "./fetchItems";
import { archiveBumpAtom, archiveHostAtom, useInstallRequiredFiles } from "./requiredFiles";
import "./fetch.css";

export default function FetchView() {
  const { t } = useTranslation("fetch");
  const store = useStore();
  const { fetches = [] } = useAtomValue(TessaryConfigSelector);
  const [adding, setAdding] = useState(false);
  // A zip dropped here would meet a question nobody answers.
  useHoldGlobalZipInstall();

  const refresh = () => {
    store.set(archiveBumpAtom, (count) => count + 1);
    const now = Date.now();
    for (const item of fetches) {
      const folder = cardFolder(item.destination);
      if (folder !== null) store.set(fsWatchTick(folder), now);
      if (isFilesystem(item)) store.set(fsWatchTick(item.path), now);
    }
  };

  return (
    <div className="fetch">
      <Controls>
        <ControlsButton onClick={() => setAdding(true)}>{t("controls.add_fetch_item")}</ControlsButton>
        <ControlsButton onClick={refresh}>{t("controls.refresh")}</ControlsButton>
      </Controls>
      <ul className="page page--wide fetch__items">
        {fetches.map((item, index) => (
          <FetchRow key={`${index}-${item.destination}-${"name" in item ? item.name : item.path}`} item={item} index={index} />
        ))}
      </ul>
      {adding && <AddFetchDialog onClose={() => setAdding(false)} />}
    </div>
  );
}

function FetchRow({ item, index }: { item: FetchItem; index: number }) {
  const { t } = useTranslation("fetch");
  const folder = cardFolder(item.destination);
  const remove = async () => {
    if (!(await confirmOkCancel(t("remove_confirm"), { kind: "warning" }).catch(() => false))) return;
    await updateConfig("fetches", (current) => (current ?? []).filter((_, i) => i !== index));
  };
  const removeButton = (
    <button type="button" className="button--danger fetch__remove" onClick={() => void remove()}>
      {t("remove_button")}
    </button>
  );
  return (
    <li className="surface fetch__item" data-index={index}>
      <div className="fetch__summary">
        <span className="fetch__type">{t(isFilesystem(item) ? "types.filesystem" : "types.archive_org")}</span>
        <span className="fetch__origin">{isFilesystem(item) ? item.path : (item as ArchiveFetch).name}</span>
        <span className="fetch__arrow" aria-hidden="true">
          →
        </span>
        <span className="fetch__destination">{item.destination || "/"}</span>
      </div>
      {folder !== null && <FollowsFolder folder={folder} />}
      {isFilesystem(item) && <FollowsFolder folder={item.path} />}
      {folder === null ? (
        <MessageLine kind="invalid" text={t("invalid_destination", { destination: item.destination })} removeButton={removeButton} />
      ) : (
        <FailureBoundary
          key={item.destination}
          fallback={(error) => <MessageLine kind="error" text={errorMessage(error)} removeButton={removeButton} />}
        >
          <Suspense fallback={<MessageLine kind="loading" text={t("loading")} removeButton={removeButton} fetchDisabled />}>
            {isFilesystem(item) ? (
              <FilesystemLine item={item} folder={folder} removeButton={removeButton} />
            ) : (
              <ArchiveLine item={item as ArchiveFetch} folder={folder} removeButton={removeButton} />
            )}
          </Suspense>
        </FailureBoundary>
      )}
    </li>
  );
}

// Outside the row's reads, so that following a change never suspends it.
function FollowsFolder({ folder }: { folder: string }) {
  useSettledFolder(folder);
  return null;
}

// An item that cannot be fetched (yet): why, and its buttons.
function MessageLine({
  kind,
  text,
  removeButton,
  fetchDisabled = false,
}: {
  kind: "invalid" | "error" | "loading";
  text: string;
  removeButton: ReactNode;
  fetchDisabled?: boolean;
}) {
  const { t } = useTranslation("fetch");
  return (
    <div className="fetch__line">
      <span className={`fetch__status fetch__status--${kind}`}>{text}</span>
      <div className="fetch__buttons">
        {fetchDisabled && (
          <button type="button" disabled>
            {t("fetch_button")}
          </button>
        )}
        {removeButton}
      </div>
    </div>
  );
}

// The count of an item's files, and its Fetch button, or the progress while
// `run` copies or downloads the missing ones; the card folder is read again after.
function FetchLine<T>({
  state,
  folder,
  run,
  progress,
  removeButton,
}: {
  state: FetchState<T>;
  folder: string;
  run: () => Promise<unknown>;
  progress: ReactNode;
  removeButton: ReactNode;
}) {
  const { t } = useTranslation("fetch");
  const store = useStore();
  const { busy: running, error: failure, run: start } = useAction();
  const fetchFiles = () =>
    start(async () => {
      try {
        await run();
      } finally {
        store.set(fsWatchTick(folder), Date.now());
      }
    });

  return (
    <div className="fetch__line">
      <span className={bemClass("fetch__status", null, { [state.status]: true })} data-status={state.status}>
        {t("file_count", { count: state.present, total: state.total })}
      </span>
      {failure && <span className="fetch__failure" role="alert">{failure}</span>}
      {running ? (
        <div className="fetch__progress">{progress}</div>
      ) : (
        <div className="fetch__buttons">
          <button type="button" className="button--primary fetch__fetch" disabled={state.missing.length === 0} onClick={() => void fetchFiles()}>
            {t("fetch_button")}
          </button>
          {removeButton}
        </div>
      )}
    </div>
  );
}

function FilesystemLine({ item, folder, removeButton }: { item: FilesystemFetch; folder: string; removeButton: ReactNode }) {
  const root = useAtomValue(pocketPathAtom) ?? "";
  const origin = useAtomValue(FolderFileInfoSelectorFamily({ folder: item.path, offPocket: true }));
  const onCard = useAtomValue(FolderFileInfoSelectorFamily({ folder, offPocket: false }));
  const state = filesystemState(origin, onCard);
  return (
    <FetchLine
      state={state}
      folder={folder}
      run={() => copyFiles(filesystemCopies(item, folder, root, state.missing))}
      progress={<ProgressBar name="copy_files" />}
      removeButton={removeButton}
    />
  );
}

function ArchiveLine({ item, folder, removeButton }: { item: ArchiveFetch; folder: string; removeButton: ReactNode }) {
  const host = useAtomValue(archiveHostAtom);
  const files = useAtomValue(ArchiveItemFilesSelectorFamily(item.name)) ?? [];
  const onCard = useAtomValue(FolderFileInfoSelectorFamily({ folder, offPocket: false }));
  const state = archiveState(files, item.extensions, onCard);
  const jobId = archiveJobId(item.name);
  const { installRequiredFiles, percent, message } = useInstallRequiredFiles(jobId);
  // A stopped job sends no last event: the call's answer ends the display.
  return (
    <FetchLine
      state={state}
      folder={folder}
      run={() => installRequiredFiles(archiveDownloads(folder, state.missing), `${host}/download/${item.name}`)}
      progress={
        <>
          <ProgressLoader percent={percent} message={message} />
          <JobsList jobId={jobId} />
        </>
      }
      removeButton={removeButton}
    />
  );
}
