// One platform: its banner (edited in the banner editor), its four fields
// edited one at a time, archiving, its packs and the cores that run it.
import { atom, useAtomValue, useStore } from "jotai";
import { atomFamily } from "jotai-family";
import { Suspense, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { readTextFile } from "../../bridge/commands";
import { parseJsonText } from "../../bridge/jsonText";
import type { PlatformData } from "../../bridge/records";
import { fsWatchTick } from "../../state/ticks";
import { BackButton, Controls, ControlsButton } from "../../components/Controls";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { Loader } from "../../components/Loader";
import { Tip } from "../../components/Tip";
import { PLATFORM_IMAGE } from "../../formats/deviceImage";
import { pocketPathAtom } from "../../state/card";
import { ImageEditor } from "./ImageEditor";
import { PackControls } from "./PackModals";
import { PlatformCore } from "./PlatformCore";
import { PlatformImage } from "./PlatformImage";
import { platformFileProblem, savePlatformField, setArchived } from "./platformActions";
import { PencilIcon } from "./platformIcons";
import {
  allCategoriesSelector,
  CoresForPlatformSelectorFamily,
  platformImagePath,
  PlatformExistsSelectorFamily,
  PlatformInfoSelectorFamily,
  PlatformIsArchivedSelectorFamily,
  unreadablePlatformsSelector,
} from "./platformSelectors";
import { shownCategory } from "./category";

type Field = keyof PlatformData;

// The whole-number reading of the year's text; null when it has none.
export function yearFromText(text: string): number | null {
  const year = Number.parseInt(text.trim(), 10);
  return Number.isInteger(year) && year >= 0 && year <= 4294967295 ? year : null;
}

function EditableField({ id, field, label }: { id: string; field: Field; label: string | null }) {
  const { t } = useTranslation("platforms");
  const store = useStore();
  const root = useAtomValue(pocketPathAtom);
  const { platform } = useAtomValue(PlatformInfoSelectorFamily(id));
  const archived = useAtomValue(PlatformIsArchivedSelectorFamily(id));
  const categories = useAtomValue(allCategoriesSelector);
  const current = field === "category" ? shownCategory(platform.category, t("uncategorised")) : String(platform[field]);
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const year = field === "year" && draft !== null ? yearFromText(draft) : null;
  const valid = draft !== null && (field !== "year" || year !== null);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!valid || !root || draft === null) return;
    setSaving(true);
    setFailure(null);
    try {
      await savePlatformField(store, root, id, archived, field, field === "year" ? year! : draft);
      setDraft(null);
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const heading = field === "name";
  return (
    <div className={`platform-info__field platform-info__field--${field}`} data-field={field}>
      {label && <span className="platform-info__label">{label}</span>}
      {draft === null ? (
        <div className="platform-info__value-row">
          {heading ? <h1 className="platform-info__value">{current}</h1> : <span className="platform-info__value">{current}</span>}
          <button type="button" className="platform-info__edit" onClick={() => setDraft(current)}>
            {t("edit")}
          </button>
        </div>
      ) : (
        <form className="platform-info__editing" onSubmit={(event) => void save(event)}>
          <input
            className="platform-info__input"
            type={field === "year" ? "number" : "text"}
            value={draft}
            list={field === "category" ? `categories-${id}` : undefined}
            aria-label={label ?? field}
            autoFocus
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={(event) => event.key === "Escape" && setDraft(null)}
          />
          {field === "category" && (
            <datalist id={`categories-${id}`}>
              {categories.map((category) => (
                <option key={category} value={category} />
              ))}
            </datalist>
          )}
          <button type="submit" className="button--primary" disabled={!valid || saving}>
            {t("save")}
          </button>
          <button type="button" onClick={() => setDraft(null)}>
            {t("cancel")}
          </button>
        </form>
      )}
      {failure && <span className="platform-info__failure">{failure}</span>}
    </div>
  );
}

function Cores({ id }: { id: string }) {
  const cores = useAtomValue(CoresForPlatformSelectorFamily(id));
  return (
    <>
      {cores.map((core) => (
        <Suspense key={core} fallback={<span className="surface platform-core">{core}</span>}>
          <PlatformCore coreId={core} />
        </Suspense>
      ))}
    </>
  );
}

function Platform({ id, onBack }: { id: string; onBack: () => void }) {
  const { t } = useTranslation("platform_info");
  const store = useStore();
  const archived = useAtomValue(PlatformIsArchivedSelectorFamily(id));
  const [editing, setEditing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // Read first, so an id without a file fails with its repairable error.
  const { platform } = useAtomValue(PlatformInfoSelectorFamily(id));

  const toggleArchive = async () => {
    setFailure(null);
    try {
      await setArchived(store, id, !archived);
    } catch (error) {
      setFailure(errorMessage(error));
    }
  };

  return (
    <>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
        <ControlsButton onClick={() => void toggleArchive()} className="platform-info__archive">
          {archived ? t("controls.unarchive") : t("controls.archive")}
        </ControlsButton>
        <PackControls platform={id} />
      </Controls>
      <div className="page platform-info__body">
        {failure && <Tip warning>{failure}</Tip>}
        <button type="button" className="platform-info__banner" onClick={() => setEditing(true)}>
          <Suspense fallback={<span className="platform-info__banner-placeholder" />}>
            <PlatformImage id={id} name={platform.name} className="platform-info__banner-image" />
          </Suspense>
          <span className="platform-info__banner-edit">
            <PencilIcon />
            {t("edit")}
          </span>
        </button>
        <div className="platform-info__fields">
          <EditableField id={id} field="name" label={null} />
          <div className="surface platform-info__facts">
            <EditableField id={id} field="category" label={t("platforms:archive.filters.category")} />
            <EditableField id={id} field="manufacturer" label={t("platforms:archive.filters.manufacturer")} />
            <EditableField id={id} field="year" label={t("platforms:archive.filters.year")} />
          </div>
        </div>
        <section className="platform-info__cores">
          <h2 className="platform-info__cores-title">{`${t("cores")}: `}</h2>
          <div className="platform-info__core-list">
            <Suspense fallback={<Loader />}>
              <Cores id={id} />
            </Suspense>
          </div>
        </section>
      </div>
      {editing && (
        <ImageEditor path={platformImagePath(id)} width={PLATFORM_IMAGE.WIDTH} height={PLATFORM_IMAGE.HEIGHT} onClose={() => setEditing(false)} />
      )}
    </>
  );
}

// Why a platform file on the card is no platform, in the reader's words; read
// again when the file changes. Kept in an atom, not in the suspending
// component, whose memo a suspended first drawing would drop: each retry would
// read the file again, without end.
const UnreadableReasonFamily = atomFamily((path: string) =>
  atom(async (get) => {
    get(fsWatchTick(path));
    try {
      return platformFileProblem(parseJsonText(await readTextFile(path))) ?? "";
    } catch (error) {
      return errorMessage(error);
    }
  }),
);

function UnreadablePlatform({ path, onBack }: { path: string; onBack: () => void }) {
  const { t } = useTranslation("platform_info");
  const reason = useAtomValue(UnreadableReasonFamily(path));
  return (
    <>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
      </Controls>
      <div className="page platform-info__body">
        <Tip warning>{t("unreadable", { path, reason })}</Tip>
      </div>
    </>
  );
}

export function PlatformInfo({ id, onBack }: { id: string; onBack: () => void }) {
  const exists = useAtomValue(PlatformExistsSelectorFamily(id));
  const unreadable = useAtomValue(unreadablePlatformsSelector).find((item) => item.id === id);
  return (
    <div className="platform-info">
      {!exists && unreadable ? <UnreadablePlatform path={unreadable.path} onBack={onBack} /> : <Platform id={id} onBack={onBack} />}
    </div>
  );
}
