// The card's Game Boy palettes: a list with previews and actions, and one
// palette at a time in the editor.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { bemClass } from "../../components/bem";
import { Controls, ControlsButton } from "../../components/Controls";
import { FallbackBoundary } from "../../components/FallbackBoundary";
import { CheckIcon } from "../../components/icons";
import { Loader } from "../../components/Loader";
import { errorText, useAction } from "../../components/useAction";
import { paletteDisplayName, paletteStem } from "../../formats/palette";
import { copyPaletteCode, deletePalette, duplicatePalette, newPalette, renamePalette } from "./paletteActions";
import { PaletteEditor } from "./PaletteEditor";
import { AddViaCodeModal, PaletteTownModal } from "./PaletteModals";
import { PalettePreview } from "./PalettePreview";
import { PaletteCodeSelectorFamily, paletteRepoAtom, palettesListSelector } from "./paletteSelectors";
import { usePaletteCard } from "./usePaletteCard";
import "./palettes.css";

export default function PalettesView() {
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <div className="palettes">
      {editing ? <PaletteEditor palettePath={editing} onBack={() => setEditing(null)} /> : <PaletteList onOpen={setEditing} />}
    </div>
  );
}

function PaletteList({ onOpen }: { onOpen: (path: string) => void }) {
  const { t } = useTranslation("palettes");
  const paths = useAtomValue(palettesListSelector);
  const card = usePaletteCard();
  const [dialog, setDialog] = useState<"code" | "town" | null>(null);
  const action = useAction();
  const sorted = [...paths].sort((a, b) => a.localeCompare(b));

  return (
    <>
      <Controls>
        <ControlsButton className="palettes__add-code" onClick={() => setDialog("code")}>
          {t("buttons.add_via_code")}
        </ControlsButton>
        <FallbackBoundary fallback={null}>
          <Suspense fallback={null}>
            <PaletteTownButton onClick={() => setDialog("town")} />
          </Suspense>
        </FallbackBoundary>
        <ControlsButton className="palettes__new" onClick={() => action.run(() => newPalette(card, paths))}>
          {t("buttons.new")}
        </ControlsButton>
        {action.busy && <Loader className="controls__busy" />}
      </Controls>
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <ul className="palettes__list">
        {sorted.map((path) => (
          <PaletteItem key={path} palettePath={path} existing={paths} onOpen={() => onOpen(path)} run={action.run} />
        ))}
      </ul>
      {dialog === "code" && <AddViaCodeModal existing={paths} onClose={() => setDialog(null)} />}
      {dialog === "town" && <PaletteTownModal cardPaths={paths} onClose={() => setDialog(null)} />}
    </>
  );
}

// Only when a collection is set; a setting that cannot be read hides it too.
function PaletteTownButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation("palettes");
  const repo = useAtomValue(paletteRepoAtom);
  if (!repo) return null;
  return (
    <ControlsButton className="palettes__town" onClick={onClick}>
      {t("buttons.palette_town")}
    </ControlsButton>
  );
}

type ItemProps = { palettePath: string; existing: string[]; onOpen: () => void; run: (work: () => Promise<unknown>) => Promise<void> };

function PaletteItem({ palettePath, existing, onOpen, run }: ItemProps) {
  const { t } = useTranslation("palettes");
  const card = usePaletteCard();
  const [renaming, setRenaming] = useState<string | null>(null);
  const open = () => {
    if (renaming === null) onOpen();
  };
  const confirmRename = () =>
    run(async () => {
      await renamePalette(card, palettePath, renaming ?? "", existing);
      setRenaming(null);
    });

  return (
    <li className="surface palettes__item" data-path={palettePath}>
      <button type="button" className={bemClass("palettes", "open", { renaming: renaming !== null })} onClick={open} tabIndex={renaming === null ? 0 : -1}>
        <FallbackBoundary fallback={(error) => <span className="palettes__unreadable" title={errorText(error)} />}>
          <Suspense fallback={<span className="palette-preview palette-preview--loading" />}>
            <PalettePreview palettePath={palettePath} />
          </Suspense>
        </FallbackBoundary>
        {renaming === null && <span className="palettes__name">{paletteDisplayName(palettePath)}</span>}
      </button>
      {renaming !== null && (
        <form
          className="palettes__rename"
          onSubmit={(event) => {
            event.preventDefault();
            void confirmRename();
          }}
        >
          <input type="text" className="palettes__rename-input" value={renaming} autoFocus onChange={(event) => setRenaming(event.target.value)} />
          <button type="submit" className="palettes__rename-confirm button--primary" aria-label={t("item.rename")}>
            <CheckIcon />
          </button>
        </form>
      )}
      <span className="palettes__actions">
        <button type="button" className="palettes__duplicate" onClick={() => run(() => duplicatePalette(card, palettePath))}>
          {t("item.duplicate")}
        </button>
        <CopyCodeButton palettePath={palettePath} run={run} />
        <button type="button" className="palettes__rename-button" onClick={() => setRenaming(renaming === null ? paletteStem(palettePath) : null)}>
          {t("item.rename")}
        </button>
        <button type="button" className="palettes__delete button--danger" onClick={() => run(() => deletePalette(card, palettePath))}>
          {t("item.delete")}
        </button>
      </span>
    </li>
  );
}

// The code is read when pressed, so the list does not read it for every palette.
function CopyCodeButton({ palettePath, run }: { palettePath: string; run: ItemProps["run"] }) {
  const { t } = useTranslation("palettes");
  const store = useStore();
  const copy = () => run(async () => copyPaletteCode(await store.get(PaletteCodeSelectorFamily(palettePath))));
  return (
    <button type="button" className="palettes__copy-code" onClick={copy}>
      {t("item.copy_code")}
    </button>
  );
}
