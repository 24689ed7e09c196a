// The first screen of the Saves view: one row per backup location of the
// card configuration, with its archives counted and dated.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmOkCancel, pickPath } from "../../bridge/services";
import { Controls, ControlsButton } from "../../components/Controls";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { InlineErrorBoundary } from "../../components/errors/InlineErrorBoundary";
import { Loader } from "../../components/Loader";
import { TessaryConfigSelector } from "../../state/config";
import { addBackupLocation, removeBackupLocation } from "./backups";
import { backupFailuresAtom, BackupZipsSelectorFamily } from "./savesSelectors";

type Props = { onViewSaves: (location: string) => void; onMister: () => void };

export function BackupLocations({ onViewSaves, onMister }: Props) {
  const { t } = useTranslation("saves");
  const store = useStore();
  const locations = useAtomValue(TessaryConfigSelector).saves ?? [];
  const [error, setError] = useState<string | null>(null);

  const add = async () => {
    setError(null);
    try {
      const folder = await pickPath({ directory: true });
      if (folder) await addBackupLocation(store, folder);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };

  const remove = async (index: number) => {
    setError(null);
    try {
      if (await confirmOkCancel(t("confirm_delete"), { title: t("layout:saves"), kind: "warning" })) {
        await removeBackupLocation(store, index);
      }
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };

  return (
    <>
      <Controls>
        <ControlsButton onClick={() => void add()}>{t("controls.add_backup_location")}</ControlsButton>
        <ControlsButton onClick={onMister}>{t("controls.mister_sync")}</ControlsButton>
      </Controls>
      <div className="page backup-locations">
        {error && (
          <p className="backup-locations__error" role="alert">
            {error}
          </p>
        )}
        {locations.length === 0 && <p className="backup-locations__none">{t("none")}</p>}
        {locations.map((location, index) => (
          <section className="surface backup-location" key={`${index}:${location.backup_location}`}>
            <h2 className="backup-location__path">{location.backup_location}</h2>
            <InlineErrorBoundary
              fallback={(message, retry) => <LocationError message={message} onRetry={retry} onRemove={() => void remove(index)} />}
            >
              <Suspense fallback={<Loader className="backup-location__loader" height={56} />}>
                <LocationDetails
                  folder={location.backup_location}
                  onRemove={() => void remove(index)}
                  onViewSaves={() => onViewSaves(location.backup_location)}
                />
              </Suspense>
            </InlineErrorBoundary>
          </section>
        ))}
      </div>
    </>
  );
}

// A folder that cannot be listed says why in its own row, which can still go.
function LocationError({ message, onRetry, onRemove }: { message: string; onRetry: () => void; onRemove: () => void }) {
  const { t } = useTranslation("saves");
  return (
    <>
      <p className="backup-location__failure" role="alert">
        {message}
      </p>
      <div className="backup-location__buttons">
        <button type="button" className="button--danger" onClick={onRemove}>
          {t("remove")}
        </button>
        <button type="button" onClick={onRetry}>
          {t("error:retry")}
        </button>
      </div>
    </>
  );
}

type DetailsProps = { folder: string; onRemove: () => void; onViewSaves: () => void };

const asDate = (seconds: number) => new Date(seconds * 1000);

function LocationDetails({ folder, onRemove, onViewSaves }: DetailsProps) {
  const { t } = useTranslation("saves");
  const { files, exists } = useAtomValue(BackupZipsSelectorFamily(folder));
  const failure = useAtomValue(backupFailuresAtom)[folder];
  const newest = files.at(-1);
  const oldest = files[0];
  return (
    <>
      {failure && (
        <p className="backup-location__failure" role="alert">
          {failure}
        </p>
      )}
      {!exists ? (
        <p className="backup-location__missing">{t("not_found")}</p>
      ) : (
        <div className="backup-location__facts">
          <span>{t("backups", { count: files.length })}</span>
          {newest && <span>{t("latest_backup", { date: asDate(newest.last_modified) })}</span>}
          {oldest && <span>{t("oldest_backup", { date: asDate(oldest.last_modified) })}</span>}
        </div>
      )}
      <div className="backup-location__buttons">
        <button type="button" className="button--danger" onClick={onRemove}>
          {t("remove")}
        </button>
        {exists && (
          <button type="button" className="button--primary" onClick={onViewSaves}>
            {t("view_saves")}
          </button>
        )}
      </div>
    </>
  );
}
