// Choosing banners and platform data from the published packs, for one
// platform or all of them, and writing the chosen ones in one go.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useMemo, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { PlatformData } from "../../bridge/records";
import { ControlsButton } from "../../components/Controls";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { OnlyLoadsWhenShown } from "../../components/Grid";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { hostsAtom } from "../../state/inventory";
import { differsFromCurrent, imagePackColumns, packFolder, packImage, packPlatformFile, type Pack } from "./packs";
import { applyDataPacks, applyImagePacks } from "./platformActions";
import { PlatformImage } from "./PlatformImage";
import {
  imagePackListSelector,
  mergedPlatformFileBlobsSelector,
  platformsListSelector,
  PlatformInfoSelectorFamily,
  PlatformIsArchivedSelectorFamily,
} from "./platformSelectors";
import { shownCategory } from "./category";

type Props = { platform: string | null; onClose: () => void };

// The platforms in the dialog's scope, each once, in id order.
function useScope(platform: string | null): string[] {
  const ids = useAtomValue(platformsListSelector);
  return useMemo(() => (platform !== null ? [platform] : [...new Set(ids)].sort((a, b) => a.localeCompare(b))), [ids, platform]);
}

function PackDialog({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Modal className="packs-modal">
      <h2 className="modal__title">{title}</h2>
      {children}
    </Modal>
  );
}

// The choice per platform (none: the current one) and the write of all chosen.
function usePackChoices<T extends { folder: string }>(onClose: () => void) {
  const [choices, setChoices] = useState<Record<string, T>>({});
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const choose = (id: string, choice: T | null) =>
    setChoices(({ [id]: _, ...others }) => (choice ? { ...others, [id]: choice } : others));
  const apply = async (write: (chosen: [string, T][]) => Promise<void>) => {
    setBusy(true);
    setFailure(null);
    try {
      await write(Object.entries(choices));
      onClose();
    } catch (error) {
      setFailure(errorMessage(error));
      setBusy(false);
    }
  };
  return { choices, choose, busy, failure, apply };
}

function PackFooter({ count, busy, failure, onApply, onClose }: { count: number; busy: boolean; failure: string | null; onApply: () => void; onClose: () => void }) {
  const { t } = useTranslation("platforms");
  return (
    <>
      {failure && <Tip warning>{failure}</Tip>}
      <div className="modal__buttons">
        <button type="button" onClick={onClose}>
          {t("image_packs.close")}
        </button>
        <button type="button" className="button--primary packs-modal__apply" disabled={busy} onClick={onApply}>
          {t("image_packs.apply_changes", { count })}
        </button>
      </div>
    </>
  );
}

function PackHeader({ pack }: { pack: Pack }) {
  const { code_hosting } = useAtomValue(hostsAtom);
  return (
    <Link className="packs-modal__pack-name" href={`${code_hosting}/${pack.owner}/${pack.repository}`}>
      <strong>{pack.owner}</strong>
      <span>{pack.repository}</span>
      {pack.variant && <span className="packs-modal__variant">{pack.variant}</span>}
    </Link>
  );
}

function Choice({ chosen, onClick, className, children }: { chosen: boolean; onClick: () => void; className?: string; children: ReactNode }) {
  return (
    <button type="button" className={`packs-modal__choice${chosen ? " packs-modal__choice--chosen" : ""} ${className ?? ""}`} aria-pressed={chosen} onClick={onClick}>
      {children}
    </button>
  );
}

// Image packs.

type ImageChoice = { folder: string; data: Uint8Array };

function PackImageCell({ pack, id, chosen, onChoose }: { pack: Pack; id: string; chosen: boolean; onChoose: (choice: ImageChoice) => void }) {
  const blobs = useAtomValue(mergedPlatformFileBlobsSelector);
  const image = useMemo(() => packImage(blobs, pack, id), [blobs, pack, id]);
  if (!image) return <div className="packs-modal__cell packs-modal__cell--missing" />;
  return (
    <Choice chosen={chosen} className="packs-modal__cell" onClick={() => onChoose({ folder: packFolder(pack), data: image.data })}>
      <img className="packs-modal__banner" src={image.picture} alt="" data-pack={packFolder(pack)} />
    </Choice>
  );
}

function ImagePackRow({
  id,
  columns,
  chosen,
  onChoose,
}: {
  id: string;
  columns: Pack[];
  chosen: string | null;
  onChoose: (choice: ImageChoice | null) => void;
}) {
  const { platform } = useAtomValue(PlatformInfoSelectorFamily(id));
  return (
    <div className="packs-modal__row" data-platform={id}>
      <Choice chosen={chosen === null} className="packs-modal__cell packs-modal__current" onClick={() => onChoose(null)}>
        <span className="packs-modal__platform-name">{platform.name}</span>
        <Suspense fallback={<span className="packs-modal__banner" />}>
          <PlatformImage id={id} name={platform.name} className="packs-modal__banner" />
        </Suspense>
      </Choice>
      {columns.map((pack) => (
        <Suspense key={packFolder(pack)} fallback={<Loader className="packs-modal__cell" />}>
          <PackImageCell pack={pack} id={id} chosen={chosen === packFolder(pack)} onChoose={onChoose} />
        </Suspense>
      ))}
    </div>
  );
}

function ImagePacks({ platform, onClose }: Props) {
  const { t } = useTranslation("platforms");
  const store = useStore();
  const ids = useScope(platform);
  const packs = useAtomValue(imagePackListSelector);
  const columns = useMemo(() => imagePackColumns(packs, platform), [packs, platform]);
  const { choices, choose, busy, failure, apply } = usePackChoices<ImageChoice>(onClose);
  const write = () => apply((chosen) => applyImagePacks(store, chosen.map(([id, { data }]) => ({ id, data }))));

  return (
    <>
      <div className="packs-modal__table" style={{ "--pack-columns": columns.length } as CSSProperties}>
        <div className="packs-modal__row packs-modal__row--header">
          <div className="packs-modal__heading">{t("image_packs.current")}</div>
          {columns.map((pack) => (
            <div key={packFolder(pack)} className="packs-modal__heading">
              <PackHeader pack={pack} />
            </div>
          ))}
        </div>
        {ids.map((id) => (
          <OnlyLoadsWhenShown key={id} height={103}>
            <ImagePackRow id={id} columns={columns} chosen={choices[id]?.folder ?? null} onChoose={(choice) => choose(id, choice)} />
          </OnlyLoadsWhenShown>
        ))}
      </div>
      <PackFooter count={Object.keys(choices).length} busy={busy} failure={failure} onApply={() => void write()} onClose={onClose} />
    </>
  );
}

export function ImagePacksModal(props: Props) {
  const { t } = useTranslation("platforms");
  return (
    <PackDialog title={t("controls.image_packs")}>
      <ImagePacks {...props} />
    </PackDialog>
  );
}

// Data packs.

function PlatformValues({ platform }: { platform: Record<string, unknown> }) {
  const { t } = useTranslation("platforms");
  return (
    <>
      <strong className="packs-modal__platform-name">{String(platform.name ?? "")}</strong>
      <span>{shownCategory(String(platform.category ?? ""), t("uncategorised"))}</span>
      <span className="packs-modal__muted">
        {String(platform.manufacturer ?? "")} · {String(platform.year ?? "")}
      </span>
    </>
  );
}

type DataChoice = { folder: string; file: unknown };

function DataPackLane({ id, packs, chosen, onChoose }: { id: string; packs: Pack[]; chosen: string | null; onChoose: (choice: DataChoice | null) => void }) {
  const { t } = useTranslation("platforms");
  const { platform } = useAtomValue(PlatformInfoSelectorFamily(id));
  const blobs = useAtomValue(mergedPlatformFileBlobsSelector);
  const offers = useMemo(
    () =>
      packs.flatMap((pack) => {
        const file = packPlatformFile(blobs, pack, id);
        return file && differsFromCurrent(file.platform, platform as PlatformData) ? [{ pack, file }] : [];
      }),
    [blobs, packs, id, platform],
  );
  return (
    <div className="packs-modal__lane" data-platform={id}>
      <span className="packs-modal__lane-id">{id}</span>
      <div className="packs-modal__lane-items">
        <Choice chosen={chosen === null} className="packs-modal__item packs-modal__current" onClick={() => onChoose(null)}>
          <span className="packs-modal__item-source">{t("data_packs.current")}</span>
          <PlatformValues platform={platform} />
        </Choice>
        {offers.map(({ pack, file }) => (
          <Choice
            key={packFolder(pack)}
            chosen={chosen === packFolder(pack)}
            className="packs-modal__item"
            onClick={() => onChoose({ folder: packFolder(pack), file })}
          >
            <span className="packs-modal__item-source" data-pack={packFolder(pack)}>
              {`${pack.owner}: ${pack.repository}`}
              {pack.variant ? ` - ${pack.variant}` : ""}
            </span>
            <PlatformValues platform={file.platform} />
          </Choice>
        ))}
      </div>
    </div>
  );
}

function DataPacks({ platform, onClose }: Props) {
  const store = useStore();
  const ids = useScope(platform);
  const packs = useAtomValue(imagePackListSelector);
  const { choices, choose, busy, failure, apply } = usePackChoices<DataChoice>(onClose);
  const write = () =>
    apply(async (chosen) => {
      const files = await Promise.all(
        chosen.map(async ([id, { file }]) => ({ id, file, archived: await store.get(PlatformIsArchivedSelectorFamily(id)) })),
      );
      await applyDataPacks(store, files);
    });

  return (
    <>
      <div className="packs-modal__lanes">
        {ids.map((id) => (
          <OnlyLoadsWhenShown key={id} height={166}>
            <Suspense fallback={<Loader className="packs-modal__lane" />}>
              <DataPackLane id={id} packs={packs} chosen={choices[id]?.folder ?? null} onChoose={(choice) => choose(id, choice)} />
            </Suspense>
          </OnlyLoadsWhenShown>
        ))}
      </div>
      <PackFooter count={Object.keys(choices).length} busy={busy} failure={failure} onApply={() => void write()} onClose={onClose} />
    </>
  );
}

export function DataPacksModal(props: Props) {
  const { t } = useTranslation("platforms");
  return (
    <PackDialog title={t("controls.data_packs")}>
      <DataPacks {...props} />
    </PackDialog>
  );
}

// The two pack buttons of a control bar, for one platform or all, with their dialogs.
export function PackControls({ platform }: { platform: string | null }) {
  const { t } = useTranslation("platforms");
  const [dialog, setDialog] = useState<"image_packs" | "data_packs" | null>(null);
  const close = () => setDialog(null);
  return (
    <>
      <ControlsButton className="platforms__data-packs" onClick={() => setDialog("data_packs")}>
        {t("controls.data_packs")}
      </ControlsButton>
      <ControlsButton className="platforms__image-packs" onClick={() => setDialog("image_packs")}>
        {t("controls.image_packs")}
      </ControlsButton>
      {dialog === "image_packs" && <ImagePacksModal platform={platform} onClose={close} />}
      {dialog === "data_packs" && <DataPacksModal platform={platform} onClose={close} />}
    </>
  );
}
