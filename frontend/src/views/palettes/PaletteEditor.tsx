// One palette's colours, edited with a game from the card running in them.
import { useAtomValue } from "jotai";
import { Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { BackButton, Controls } from "../../components/Controls";
import { FallbackBoundary } from "../../components/FallbackBoundary";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { errorText, useAction } from "../../components/useAction";
import { colourToHex, hexToColour, paletteDisplayName, samePaletteColours, type PaletteColours, type Rgb } from "../../formats/palette";
import { PreviewEmulator } from "../../gameboy/previewEmulator";
import { RichText } from "../../i18n/RichText";
import { writePaletteFile } from "./paletteActions";
import { hostsAtom } from "../../state/inventory";
import { GameBoyGameSelectorFamily, gameBoyGamesSelector, PaletteColoursSelectorFamily } from "./paletteSelectors";
import { usePaletteCard } from "./usePaletteCard";


const GROUPS = ["background", "obj0", "obj1", "window"] as const;

// The game's label: its path without the first "/common/".
export const gameLabel = (path: string) => path.replace(/\/common\/|\\common\\/, "/").replace(/^[/\\]+/, "");

type EditorProps = { palettePath: string; onBack: () => void };

export function PaletteEditor({ palettePath, onBack }: EditorProps) {
  const { t } = useTranslation("palettes");
  return (
    <div className="palette-editor">
      <Controls>
        <BackButton onClick={onBack}>{t("buttons.back")}</BackButton>
      </Controls>
      <Suspense fallback={<Loader className="palette-editor__loading" />}>
        <EditorBody key={palettePath} palettePath={palettePath} />
      </Suspense>
    </div>
  );
}

function EditorBody({ palettePath }: { palettePath: string }) {
  const { t } = useTranslation("palettes");
  const saved = useAtomValue(PaletteColoursSelectorFamily(palettePath));
  const card = usePaletteCard();
  const [edited, setEdited] = useState<PaletteColours>(saved);
  const action = useAction();
  // A reread file (after a save, or a change on the card) becomes the base.
  const [base, setBase] = useState(saved);
  if (base !== saved) {
    setBase(saved);
    setEdited(saved);
  }
  const changed = !samePaletteColours(edited, saved);
  const setColour = (group: (typeof GROUPS)[number] | "off", index: number, text: string) => {
    const colour = hexToColour(text);
    if (!colour) return;
    setEdited((was) =>
      group === "off" ? { ...was, off: colour } : { ...was, [group]: was[group].map((old, at) => (at === index ? colour : old)) as unknown as PaletteColours["background"] },
    );
  };

  return (
    <div className="palette-editor__body">
      <h2 className="palette-editor__title">{paletteDisplayName(palettePath)}</h2>
      <div className="palette-editor__columns">
        <section className="surface palette-editor__preview">
          <FallbackBoundary fallback={(error) => <div className="tip tip--warning">{errorText(error)}</div>}>
            <Suspense fallback={<div className="palette-editor__screen palette-editor__screen--loading" />}>
              <GamePreview colours={edited} />
            </Suspense>
          </FallbackBoundary>
          <Suspense fallback={<p className="palette-editor__credit" />}>
            <EmulatorCredit />
          </Suspense>
        </section>
        <section className="palette-editor__inputs">
          {GROUPS.map((group) => (
            <ColourRow key={group} label={t(`full.inputs.${group}`)} group={group} colours={edited[group]} onChange={setColour} />
          ))}
          <ColourRow label={t("full.inputs.off")} group="off" colours={[edited.off]} onChange={setColour} />
          <ActionError error={action.error} onDismiss={action.dismiss} />
          {changed && (
            <div className="palette-editor__buttons">
              <button type="button" className="palette-editor__reset" onClick={() => setEdited(saved)}>
                {t("full.reset")}
              </button>
              <button type="button" className="palette-editor__save button--primary" onClick={() => action.run(() => writePaletteFile(card, edited, palettePath))}>
                {t("full.save")}
              </button>
              {action.busy && <Loader className="palette-editor__busy" />}
            </div>
          )}
        </section>
      </div>
    </div>
  );
}

// Our own emulator: its source lives in this application's repository.
function EmulatorCredit() {
  const { code_hosting } = useAtomValue(hostsAtom);
  return (
    <p className="palette-editor__credit">
      <RichText i18nKey="palettes:full.emu_credit" components={{ 1: <Link href={`${code_hosting}/tessary/tessary/tree/main/frontend/src/gameboy`} /> }} />
    </p>
  );
}

type RowProps = {
  label: string;
  group: (typeof GROUPS)[number] | "off";
  colours: readonly Rgb[];
  onChange: (group: RowProps["group"], index: number, text: string) => void;
};

function ColourRow({ label, group, colours, onChange }: RowProps) {
  return (
    <div className="palette-editor__row" data-group={group}>
      <span className="palette-editor__label">{label}</span>
      <span className="palette-editor__swatches">
        {colours.map((colour, index) => (
          <label key={index} className="palette-editor__input">
            <input type="color" value={colourToHex(colour)} aria-label={`${label} ${index}`} onChange={(event) => onChange(group, index, event.target.value)} />
            <span className="palette-editor__hex">{colourToHex(colour)}</span>
          </label>
        ))}
      </span>
    </div>
  );
}

// The chosen game running in the colours being edited; another game
// restarts the emulator, leaving the editor stops it.
function GamePreview({ colours }: { colours: PaletteColours }) {
  const games = useAtomValue(gameBoyGamesSelector);
  const [game, setGame] = useState<string | null>(games[0] ?? null);
  if (!game) return null;
  return (
    <>
      <select className="palette-editor__game" value={game} onChange={(event) => setGame(event.target.value)}>
        {games.map((path) => (
          <option key={path} value={path}>
            {gameLabel(path)}
          </option>
        ))}
      </select>
      <Suspense fallback={<div className="palette-editor__screen palette-editor__screen--loading" />}>
        <Emulator key={game} gamePath={game} colours={colours} />
      </Suspense>
    </>
  );
}

// The canvas is made here, not by React: its drawing moves to the Worker
// once, and a remount needs a canvas of its own.
function Emulator({ gamePath, colours }: { gamePath: string; colours: PaletteColours }) {
  const rom = useAtomValue(GameBoyGameSelectorFamily(gamePath));
  const holder = useRef<HTMLDivElement>(null);
  const emulator = useRef<PreviewEmulator | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(colours);
  latest.current = colours;
  useEffect(() => {
    const screen = document.createElement("canvas");
    screen.className = "palette-editor__screen";
    screen.dataset.frames = "0";
    holder.current?.append(screen);
    const running = new PreviewEmulator(screen, {
      onFrame: (count) => (screen.dataset.frames = String(count)),
      onError: setError,
    });
    running.start(rom, latest.current);
    emulator.current = running;
    return () => {
      running.stop();
      screen.remove();
      emulator.current = null;
    };
  }, [rom]);
  useEffect(() => emulator.current?.setColours(colours), [colours]);
  if (error) return <div className="tip tip--warning palette-editor__error">{error}</div>;
  return <div ref={holder} className="palette-editor__screen-holder" />;
}
