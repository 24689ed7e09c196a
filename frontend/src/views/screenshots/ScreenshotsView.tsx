// The card's screenshots: a grid, newest first, and one screenshot at a time.
import { useAtom, useAtomValue, useStore } from "jotai";
import { Fragment, startTransition, useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { bemClass } from "../../components/bem";
import { Controls, ControlsButton, ControlsCheckbox, SearchBox } from "../../components/Controls";
import { OnlyLoadsWhenShown } from "../../components/Grid";
import { CheckIcon, PictureIcon } from "../../components/icons";
import { Loader } from "../../components/Loader";
import { useSaveScroll } from "../../components/scrolling";
import { SearchContextProvider, useSearchMatch } from "../../components/search/SearchFilter";
import { errorText, useAction } from "../../components/useAction";
import { FallbackBoundary } from "../../components/FallbackBoundary";
import { selectedSubviewSelector } from "../../state/currentView";
import { deleteScreenshots, exportScreenshots, upscaleScreenshot } from "./screenshotActions";
import { coreIdOf } from "./screenshotLogic";
import {
  imageModeAtom,
  SingleScreenshotImageSelectorFamily,
  ShownScreenshotFamily,
  shownScreenshotNamesSelector,
  SingleScreenshotSelectorFamily,
  VideoJSONSelectorFamily,
  type ScreenshotRecord,
} from "./screenshotSelectors";
import { ScreenshotDetail } from "./ScreenshotDetail";
import "./screenshots.css";

const ITEM_HEIGHT = 236;
// More than a large window shows at once.
const FIRST_SCREEN_ITEMS = 30;

export default function ScreenshotsView() {
  const [open, setOpen] = useAtom(selectedSubviewSelector);
  const scroll = useSaveScroll();
  const openOne = useCallback(
    (name: string) => {
      scroll.push();
      startTransition(() => setOpen(name));
    },
    [scroll, setOpen],
  );
  const back = useCallback(() => {
    setOpen(null);
    scroll.pop();
  }, [scroll, setOpen]);
  return (
    <div className="screenshots">
      {open ? <ScreenshotDetail fileName={open} onBack={back} onStep={(name) => setOpen(name)} /> : <ScreenshotList onOpen={openOne} />}
    </div>
  );
}

function ScreenshotList({ onOpen }: { onOpen: (name: string) => void }) {
  const { t } = useTranslation("screenshots");
  // The list the home view read comes a moment later: were the view to wait
  // for it as a whole, it would be shown later, and its first screen with it.
  const listed = useAtomValue(shownScreenshotNamesSelector);
  const names = listed ?? [];
  const store = useStore();
  const [query, setQuery] = useState("");
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const action = useAction();

  const toggleSelecting = (on: boolean) => {
    setSelecting(on);
    setSelected([]);
  };
  const onItem = (name: string) => {
    if (!selecting) return onOpen(name);
    setSelected((was) => (was.includes(name) ? was.filter((item) => item !== name) : [...was, name]));
  };

  const exportSelected = () =>
    action.run(async () => {
      const raw = store.get(imageModeAtom) === "raw";
      await exportScreenshots(() =>
        Promise.all(
          selected.map(async (fileName) => {
            const record = await store.get(SingleScreenshotSelectorFamily(fileName));
            const picture = await store.get(SingleScreenshotImageSelectorFamily(fileName));
            const video = await store.get(VideoJSONSelectorFamily(coreIdOf(record)));
            return { fileName, game: record.game, image: await upscaleScreenshot(video, picture, raw) };
          }),
        ),
      );
    });
  const deleteSelected = () =>
    action.run(async () => {
      await deleteScreenshots(selected);
      setSelected([]);
    });

  if (listed?.length === 0) {
    return (
      <div className="screenshots__empty">
        <PictureIcon size={40} />
        <p>{t("no_screenshots")}</p>
      </div>
    );
  }

  return (
    <>
      <Controls>
        <SearchBox value={query} placeholder={t("controls.search")} onChange={setQuery} />
        {selecting && (
          <>
            <ControlsButton className="screenshots__export" onClick={exportSelected}>
              {t("controls.export_selected", { count: selected.length })}
            </ControlsButton>
            <ControlsButton className="screenshots__delete" onClick={deleteSelected}>
              {t("controls.delete_selected", { count: selected.length })}
            </ControlsButton>
          </>
        )}
        {action.busy && <Loader className="controls__busy" />}
        <ControlsCheckbox checked={selecting} onChange={toggleSelecting} urgent>
          {t("controls.select")}
        </ControlsCheckbox>
      </Controls>
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <SearchContextProvider query={query}>
        <div className="grid screenshots__grid">
          {names.map((name, index) => {
            const item = (
              <FallbackBoundary fallback={(error) => <UnreadableItem fileName={name} error={error} />}>
                <ScreenshotItem fileName={name} selecting={selecting} selected={selected.includes(name)} onClick={() => onItem(name)} />
              </FallbackBoundary>
            );
            // The first screen starts reading at once instead of a frame
            // later, when the observer would first see it.
            if (index < FIRST_SCREEN_ITEMS) return <Fragment key={name}>{item}</Fragment>;
            return (
              <OnlyLoadsWhenShown key={name} height={ITEM_HEIGHT}>
                {item}
              </OnlyLoadsWhenShown>
            );
          })}
        </div>
      </SearchContextProvider>
    </>
  );
}

// A screenshot whose file could not be read; the others still work.
function UnreadableItem({ fileName, error }: { fileName: string; error: unknown }) {
  return (
    <div className="surface screenshots__item screenshots__item--unreadable" data-file={fileName} role="alert">
      <div className="screenshots__picture" />
      <div className="screenshots__game">{fileName}</div>
      <div className="screenshots__error">{errorText(error)}</div>
    </div>
  );
}

type ItemProps = { fileName: string; selecting: boolean; selected: boolean; onClick: () => void };

// Each item shows itself as soon as its own file is read: a suspense
// boundary per item would hold read ones back to reveal them in batches.
function ScreenshotItem(props: ItemProps) {
  const record = useAtomValue(ShownScreenshotFamily(props.fileName));
  if (!record) return <div className="surface screenshots__item screenshots__item--loading" style={{ height: ITEM_HEIGHT }} />;
  return <ReadItem {...props} record={record} />;
}

function ReadItem({ fileName, selecting, selected, onClick, record }: ItemProps & { record: ScreenshotRecord }) {
  if (!useSearchMatch([record.game, record.platform])) return null;
  return (
    <div
      className={`surface ${bemClass("screenshots", "item", { selected, selecting })}`}
      role="button"
      tabIndex={0}
      aria-pressed={selecting ? selected : undefined}
      data-file={fileName}
      onClick={onClick}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          onClick();
        }
      }}
    >
      <div className="screenshots__picture">
        <img src={record.url} alt={record.game} draggable={false} />
        {selecting && <span className="screenshots__check">{selected && <CheckIcon size={14} />}</span>}
      </div>
      <div className="screenshots__game">{record.game || fileName}</div>
      <div className="screenshots__platform">{record.platform}</div>
    </div>
  );
}
