// A new fetch item: a folder on the computer or an internet archive item,
// and the card folder its files go to.
import { useAtomValue } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { homeDirSelector } from "../../state/readers";
import { pickPath } from "../../bridge/services";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { RichText } from "../../i18n/RichText";
import { pocketPathAtom } from "../../state/card";
import { updateConfig, type FetchItem } from "../../state/config";
import { ARCHIVE_TYPE, destinationOfPicked } from "./fetchItems";
import { archiveHostAtom } from "./requiredFiles";
import { ArchiveItemFilesSelectorFamily } from "./fetchData";
import { FailureBoundary } from "./FailureBoundary";

type Kind = "filesystem" | typeof ARCHIVE_TYPE;

export function AddFetchDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("fetch");
  const root = useAtomValue(pocketPathAtom) ?? "";
  const home = useAtomValue(homeDirSelector);
  const [kind, setKind] = useState<Kind>("filesystem");
  const [origin, setOrigin] = useState<string | null>(null);
  const [destination, setDestination] = useState<string | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [extension, setExtension] = useState("");
  const [extensions, setExtensions] = useState<string[]>([]);

  const pickOrigin = async () => {
    const picked = await pickPath({ directory: true, defaultPath: home });
    if (picked) setOrigin(picked);
  };
  const pickDestination = async () => {
    const picked = await pickPath({ directory: true, defaultPath: root });
    if (!picked) return;
    const kept = destinationOfPicked(picked, root);
    setRefused(kept === null ? picked : null);
    setDestination(kept);
  };
  const addExtension = () => {
    const ending = extension.trim();
    if (ending !== "" && !extensions.includes(ending)) setExtensions([...extensions, ending]);
    setExtension("");
  };
  const add = async (item: FetchItem) => {
    await updateConfig("fetches", (current) => [...(current ?? []), item]);
    onClose();
  };

  const picker = (label: string, value: string | null, pick: () => Promise<void>, field: string) => (
    <div className="fetch-new__field">
      <span className="fetch-new__label">{label}</span>
      <div className="fetch-new__picker">
        <button type="button" data-pick={field} onClick={() => void pick()}>
          {label}
        </button>
        <code className="fetch-new__path">{value ?? ""}</code>
      </div>
    </div>
  );

  const trimmedName = name.trim();
  return (
    <Modal className="fetch-new">
      <h2 className="modal__title">{t("new.title")}</h2>
      <div className="fetch-new__form">
        <select className="fetch-new__type" value={kind} onChange={(event) => setKind(event.target.value as Kind)}>
          <option value="filesystem">{t("types.filesystem")}</option>
          <option value={ARCHIVE_TYPE}>{t("types.archive_org")}</option>
        </select>
        {kind === "filesystem" ? (
          picker(t("new.origin"), origin, pickOrigin, "origin")
        ) : (
          <label className="fetch-new__field">
            <span className="fetch-new__label">
              <ArchiveNameLabel />
            </span>
            <input type="text" className="fetch-new__name" value={name} onChange={(event) => setName(event.target.value)} />
          </label>
        )}
        {picker(t("new.destination"), destination, pickDestination, "destination")}
        {refused && (
          <p className="fetch-new__refused" role="alert">
            {t("invalid_destination", { destination: refused })}
          </p>
        )}
        {kind !== "filesystem" && (
          <>
            <div className="fetch-new__field">
              <span className="fetch-new__label">{t("new.extensions")}</span>
              <div className="fetch-new__picker">
                <input
                  type="text"
                  className="fetch-new__extension"
                  value={extension}
                  onChange={(event) => setExtension(event.target.value.toLowerCase())}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") addExtension();
                  }}
                />
                <button type="button" onClick={addExtension}>
                  {t("new.add_extension")}
                </button>
              </div>
              <ul className="fetch-new__extensions">
                {extensions.map((ending) => (
                  <li key={ending} className="fetch-new__ending">
                    {ending}
                    <button type="button" aria-label={`${ending} X`} onClick={() => setExtensions(extensions.filter((e) => e !== ending))}>
                      X
                    </button>
                  </li>
                ))}
              </ul>
            </div>
            <Tip>{t("new.archive_tip")}</Tip>
          </>
        )}
      </div>
      <div className="modal__buttons">
        <button type="button" onClick={onClose}>
          {t("new.close")}
        </button>
        {kind === "filesystem" && origin && destination !== null && (
          <button
            type="button"
            className="button--primary fetch-new__add"
            onClick={() => void add({ type: "filesystem", path: origin, destination })}
          >
            {t("new.add_fetch")}
          </button>
        )}
        {kind !== "filesystem" && trimmedName !== "" && destination !== null && (
          <FailureBoundary key={trimmedName} fallback={() => <NoArchive name={trimmedName} />}>
            <Suspense fallback={<Checking name={trimmedName} />}>
              <ArchiveCheck
                name={trimmedName}
                onAdd={() => void add({ type: ARCHIVE_TYPE, name: trimmedName, destination, extensions })}
              />
            </Suspense>
          </FailureBoundary>
        )}
      </div>
    </Modal>
  );
}

function ArchiveNameLabel() {
  const host = useAtomValue(archiveHostAtom);
  return <RichText i18nKey="fetch:new.archive_name" values={{ url: `${host}/details/` }} />;
}

function Checking({ name }: { name: string }) {
  const { t } = useTranslation("fetch");
  return (
    <span className="fetch-new__checking">
      <Loader />
      {t("new.validating_archive_name", { name })}
    </span>
  );
}

function NoArchive({ name }: { name: string }) {
  const { t } = useTranslation("fetch");
  const host = useAtomValue(archiveHostAtom);
  return <span className="fetch-new__invalid">{t("new.invalid_archive_name", { url: `${host}/details/${name}` })}</span>;
}

function ArchiveCheck({ name, onAdd }: { name: string; onAdd: () => void }) {
  const { t } = useTranslation("fetch");
  const files = useAtomValue(ArchiveItemFilesSelectorFamily(name));
  if (!files || files.length === 0) return <NoArchive name={name} />;
  return (
    <button type="button" className="button--primary fetch-new__add" onClick={onAdd}>
      {t("new.add_fetch")}
    </button>
  );
}
