// The card's save states, grouped by the core that made them.
import { useAtomValue } from "jotai";
import { Suspense, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { bemClass } from "../../components/bem";
import { Controls, ControlsButton, SearchBox } from "../../components/Controls";
import { CoreTag } from "../../components/CoreTag";
import { FallbackBoundary } from "../../components/FallbackBoundary";
import { Grid } from "../../components/Grid";
import { CameraIcon, CheckIcon } from "../../components/icons";
import { Loader } from "../../components/Loader";
import { SearchContextProvider, useSearchMatch } from "../../components/search/SearchFilter";
import { errorText, useAction } from "../../components/useAction";
import { isCameraGame } from "../../formats/cameraPhotos";
import { NATIVE_GROUP, saveStateDate } from "../../formats/saveState";
import { PhotoExportModal } from "./PhotoExportModal";
import { deleteSaveStates } from "./saveStateActions";
import { gameName, groupSaveStates, toggled } from "./saveStateLogic";
import { AllSaveStatesSelector, SaveStateImageSelectorFamily, SaveStateMetadataSelectorFamily } from "./saveStateSelectors";
import "./savestates.css";

const ITEM_HEIGHT = 212;

export default function SaveStatesView() {
  const { t } = useTranslation("save_states");
  const paths = useAtomValue(AllSaveStatesSelector);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [photosOf, setPhotosOf] = useState<string | null>(null);
  const action = useAction();
  const root = useRef<HTMLDivElement>(null);

  // Group headers stick right under the controls bar.
  useLayoutEffect(() => {
    const controls = root.current?.querySelector<HTMLElement>(".controls");
    if (!controls || !root.current) return;
    const place = () => root.current?.style.setProperty("--save-states-controls", `${controls.offsetHeight}px`);
    place();
    const observer = new ResizeObserver(place);
    observer.observe(controls);
    return () => observer.disconnect();
  }, []);

  const deleteSelected = () =>
    action.run(async () => {
      if (await deleteSaveStates(selected, t("confirm_delete", { count: selected.length }))) setSelected([]);
    });

  return (
    <div className="save-states" ref={root}>
      <Controls>
        <SearchBox value={query} placeholder={t("controls.search")} onChange={setQuery} />
        {selected.length > 0 && (
          <>
            <ControlsButton className="save-states__clear" onClick={() => setSelected([])}>
              {t("controls.clear_selection")}
            </ControlsButton>
            <ControlsButton className="save-states__delete" onClick={deleteSelected}>
              {t("controls.delete_selection", { count: selected.length })}
            </ControlsButton>
          </>
        )}
        {action.busy && <Loader className="controls__busy" />}
      </Controls>
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <SearchContextProvider query={query}>
        {groupSaveStates(paths).map((group) => (
          <section key={group.key} className="save-states__group" data-group={group.key}>
            <header className="save-states__header">
              {group.key === NATIVE_GROUP ? (
                <span className="save-states__cartridge">{t("cartridge")}</span>
              ) : (
                <FallbackBoundary fallback={<span className="save-states__core-id">{group.key}</span>}>
                  <Suspense fallback={<span className="core-tag core-tag--loading" />}>
                    <CoreTag coreId={group.key} />
                  </Suspense>
                </FallbackBoundary>
              )}
              <span className="save-states__count">{t("count", { count: group.paths.length })}</span>
            </header>
            <Grid className="save-states__grid" itemHeight={ITEM_HEIGHT}>
              {group.paths.map((path) => (
                <FallbackBoundary key={path} fallback={(error) => <UnreadableItem path={path} error={error} />}>
                  <Suspense fallback={<div className="surface save-states__item save-states__item--loading" style={{ height: ITEM_HEIGHT }} />}>
                    <SaveStateItem
                      path={path}
                      selected={selected.includes(path)}
                      onClick={() => setSelected((was) => toggled(was, path))}
                      onPhotos={() => setPhotosOf(path)}
                    />
                  </Suspense>
                </FallbackBoundary>
              ))}
            </Grid>
          </section>
        ))}
      </SearchContextProvider>
      {photosOf && <PhotoExportModal statePath={photosOf} onClose={() => setPhotosOf(null)} />}
    </div>
  );
}

// A state whose file could not be read; the others still work.
function UnreadableItem({ path, error }: { path: string; error: unknown }) {
  return (
    <div className="surface save-states__item save-states__item--unreadable" data-path={path} role="alert">
      <div className="save-states__thumbnail" />
      <div className="save-states__game">{path}</div>
      <div className="save-states__error">{errorText(error)}</div>
    </div>
  );
}

type ItemProps = { path: string; selected: boolean; onClick: () => void; onPhotos: () => void };

function SaveStateItem({ path, selected, onClick, onPhotos }: ItemProps) {
  const { t } = useTranslation("save_states");
  const metadata = useAtomValue(SaveStateMetadataSelectorFamily(path));
  const thumbnail = useAtomValue(SaveStateImageSelectorFamily(path));
  if (!useSearchMatch([metadata.game, metadata.platform])) return null;
  const date = saveStateDate(path);
  return (
    <div
      className={`surface ${bemClass("save-states", "item", { selected })}`}
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      data-path={path}
      onClick={onClick}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
          event.preventDefault();
          onClick();
        }
      }}
    >
      <div className="save-states__thumbnail">
        <img src={thumbnail} alt="" draggable={false} />
        <span className="save-states__check">{selected && <CheckIcon size={14} />}</span>
      </div>
      <div className="save-states__game" title={metadata.game}>
        {gameName(metadata.game)}
      </div>
      {date && (
        <div className="save-states__when">
          <span className="save-states__date">{t("item.date", { date })}</span>
          <span className="save-states__time">{t("item.time", { date })}</span>
        </div>
      )}
      {isCameraGame(metadata.game) && (
        <button
          type="button"
          className="save-states__photos"
          title={t("photos.title")}
          aria-label={t("photos.title")}
          onClick={(event) => {
            event.stopPropagation();
            onPhotos();
          }}
        >
          <CameraIcon />
        </button>
      )}
    </div>
  );
}
