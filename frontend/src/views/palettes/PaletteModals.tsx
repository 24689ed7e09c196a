// The two dialogs of the palette list: adding a palette by its share code,
// and installing palettes from the downloadable collection.
import { useAtomValue, useSetAtom } from "jotai";
import { Suspense, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { Details } from "../../components/Details";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { CheckIcon } from "../../components/icons";
import { Link } from "../../components/Link";
import { markAutofocus, Modal } from "../../components/Modal";
import { useAction } from "../../components/useAction";
import { freePalettePath, IMPORTED_PALETTE, parsePaletteCode } from "../../formats/palette";
import { RichText } from "../../i18n/RichText";
import { addPaletteFromCode, writePaletteFile } from "./paletteActions";
import { groupDownloadable, isInstalled, palettePathFromName, type DownloadablePalette } from "./paletteLogic";
import { PaletteColoursPreview } from "./PalettePreview";
import {
  DownloadablePaletteColoursSelectorFamily,
  paletteCollectionRefreshAtom,
  paletteCollectionSelector,
  paletteRepoAtom,
  repoPageSelector,
} from "./paletteSelectors";
import { usePaletteCard } from "./usePaletteCard";

export function AddViaCodeModal({ existing, onClose }: { existing: string[]; onClose: () => void }) {
  const { t } = useTranslation("palettes");
  const card = usePaletteCard();
  const [text, setText] = useState("");
  const code = useMemo(() => parsePaletteCode(text), [text]);
  const action = useAction();
  // Where the palette will land; a name that would leave the folder offers nothing.
  let shownPath: string | null = null;
  try {
    if (code) shownPath = code.name === null ? freePalettePath(`/${IMPORTED_PALETTE}.pal`, existing) : palettePathFromName(code.name);
  } catch {
    shownPath = null;
  }
  const usable = shownPath !== null;
  const add = () =>
    action.run(async () => {
      if (!code) return;
      await addPaletteFromCode(card, code, existing);
      onClose();
    });

  return (
    <Modal className="add-via-code">
      <h2 className="modal__title">{t("add_via_code.title")}</h2>
      <textarea
        className="add-via-code__text"
        rows={5}
        value={text}
        spellCheck={false}
        autoFocus
        onChange={(event) => setText(event.target.value)}
        aria-label={t("add_via_code.title")}
      />
      {usable && <div className="add-via-code__path">{shownPath}</div>}
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <div className="modal__buttons">
        <button type="button" className="add-via-code__cancel" onClick={onClose}>
          {t("add_via_code.cancel")}
        </button>
        {usable && (
          <button type="button" className="add-via-code__add button--primary" onClick={add}>
            {t("add_via_code.add")}
          </button>
        )}
      </div>
    </Modal>
  );
}

export function PaletteTownModal({ cardPaths, onClose }: { cardPaths: string[]; onClose: () => void }) {
  const { t } = useTranslation("palettes");
  return (
    <Modal className="palette-town">
      <h2 className="modal__title">{t("town.title")}</h2>
      <ErrorBoundary>
        <Suspense fallback={<div className="palette-town__loading loader"><span className="loader__spinner" /></div>}>
          <PaletteTownList cardPaths={cardPaths} />
        </Suspense>
      </ErrorBoundary>
      <div className="modal__buttons palette-town__footer">
        <Suspense fallback={<span />}>
          <RepoLine />
        </Suspense>
        <button type="button" className="palette-town__close button--primary" onClick={onClose} ref={markAutofocus}>
          {t("town.close")}
        </button>
      </div>
    </Modal>
  );
}

function RepoLine() {
  const repo = useAtomValue(paletteRepoAtom);
  const page = useAtomValue(repoPageSelector);
  return (
    <span className="palette-town__repo">
      <RichText i18nKey="palettes:town.repo_link" values={{ repo }} components={{ 1: <Link href={page} /> }} />
    </span>
  );
}

function PaletteTownList({ cardPaths }: { cardPaths: string[] }) {
  const { palettes, error } = useAtomValue(paletteCollectionSelector);
  const retry = useSetAtom(paletteCollectionRefreshAtom);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const action = useAction();
  return (
    <div className="palette-town__groups">
      <ActionError error={error === dismissed ? null : error} onRetry={() => {
          setDismissed(null);
          retry((count) => count + 1);
        }} onDismiss={() => setDismissed(error)} />
      <ActionError error={action.error} onDismiss={action.dismiss} />
      {groupDownloadable(palettes ?? []).map((group) => (
        <Details key={group.title} title={group.title} sticky>
          <div className="palette-town__grid">
            {group.palettes.map((palette) => (
              <Suspense key={palette.path} fallback={<span className="palette-town__item palette-town__item--loading" />}>
                <TownItem palette={palette} installed={isInstalled(palette.path, cardPaths)} run={action.run} />
              </Suspense>
            ))}
          </div>
        </Details>
      ))}
    </div>
  );
}

type TownItemProps = { palette: DownloadablePalette; installed: boolean; run: (work: () => Promise<unknown>) => Promise<void> };

function TownItem({ palette, installed, run }: TownItemProps) {
  const card = usePaletteCard();
  const colours = useAtomValue(DownloadablePaletteColoursSelectorFamily(palette.path));
  const install = () => run(() => writePaletteFile(card, colours, palettePathFromName(palette.path)));
  return (
    <button type="button" className={`palette-town__item${installed ? " palette-town__item--installed" : ""}`} data-path={palette.path} onClick={install}>
      <PaletteColoursPreview colours={colours} />
      <span className="palette-town__name">
        {installed && <CheckIcon size={14} />}
        {palette.name}
      </span>
    </button>
  );
}
