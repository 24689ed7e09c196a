// Every platform of the card in a grid, searchable, with the actions that
// work on all of them.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useDeferredValue, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PlatformData } from "../../bridge/records";
import { confirmOkCancel } from "../../bridge/services";
import { Controls, ControlsButton, SearchBox } from "../../components/Controls";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { Grid } from "../../components/Grid";
import { Loader } from "../../components/Loader";
import { Tip } from "../../components/Tip";
import { PackControls } from "./PackModals";
import { searchMatches } from "../../components/search/searchScore";
import { PlatformImage } from "./PlatformImage";
import { removePlatformFiles } from "./platformActions";
import {
  allPlatformsDataSelector,
  platformsListSelector,
  platformsWithoutCoresSelector,
  PlatformIsArchivedSelectorFamily,
  unreadablePlatformsSelector,
} from "./platformSelectors";
import { ArchivedIcon, WarningIcon } from "./platformIcons";
import { shownCategory } from "./category";

const byLocale = (a: string, b: string) => a.localeCompare(b);

function PlatformItem({ id, platform, onOpen }: { id: string; platform: PlatformData; onOpen: () => void }) {
  const { t } = useTranslation("platforms");
  const archived = useAtomValue(PlatformIsArchivedSelectorFamily(id));
  const category = shownCategory(platform.category, t("uncategorised"));
  return (
    <button type="button" className="surface platforms__item" data-platform={id} onClick={onOpen}>
      <span className="platforms__banner">
        <Suspense fallback={<span className="platforms__banner-placeholder" />}>
          <PlatformImage id={id} name={platform.name} className="platforms__banner-image" />
        </Suspense>
        {archived && (
          <span className="platforms__archived" title={t("controls.archive")}>
            <ArchivedIcon />
          </span>
        )}
      </span>
      <span className="platforms__item-text">
        <strong className="platforms__name">{platform.name}</strong>
        <span className="platforms__category">{category}</span>
        <span className="platforms__maker">
          <span>{platform.manufacturer}</span>
          <span className="platforms__year">{platform.year}</span>
        </span>
      </span>
    </button>
  );
}

function UnreadableItem({ id, onOpen }: { id: string; onOpen: () => void }) {
  const { t } = useTranslation("platforms");
  return (
    <button type="button" className="surface platforms__item platforms__item--unreadable" data-platform={id} onClick={onOpen}>
      <span className="platforms__banner platforms__banner--unreadable">
        <WarningIcon size={28} />
      </span>
      <span className="platforms__item-text">
        <strong className="platforms__name">{id}</strong>
        <span className="platforms__category">{t("unreadable")}</span>
      </span>
    </button>
  );
}

function Items({ query, onOpen }: { query: string; onOpen: (id: string) => void }) {
  const { t } = useTranslation("platforms");
  const { active, archived } = useAtomValue(allPlatformsDataSelector);
  const ids = useAtomValue(platformsListSelector);
  const unreadable = useAtomValue(unreadablePlatformsSelector);
  // An id both active and archived is one item, shown as the active one.
  const sorted = [...new Set(ids)].sort(byLocale);
  const items = [
    ...sorted.map((id) => ({ id, platform: active[id] ?? archived[id] })),
    ...unreadable.filter(({ id }) => !sorted.includes(id)).map(({ id }) => ({ id, platform: null })),
  ]
    .sort((a, b) => byLocale(a.id, b.id))
    .filter(({ id, platform }) =>
      searchMatches(query, platform ? [platform.name, id, shownCategory(platform.category, t("uncategorised")), platform.manufacturer] : [id]),
    );
  return (
    <Grid className="platforms__grid" itemHeight={200}>
      {items.map(({ id, platform }) =>
        platform ? (
          <PlatformItem key={id} id={id} platform={platform} onOpen={() => onOpen(id)} />
        ) : (
          <UnreadableItem key={id} id={id} onOpen={() => onOpen(id)} />
        ),
      )}
    </Grid>
  );
}

export function PlatformsList({ onOpen }: { onOpen: (id: string) => void }) {
  const { t } = useTranslation("platforms");
  const store = useStore();
  const [query, setQuery] = useState("");
  // Typing stays smooth while the grid follows.
  const deferredQuery = useDeferredValue(query);
  const [failure, setFailure] = useState<string | null>(null);

  const removeCoreless = async () => {
    setFailure(null);
    try {
      const ids = await store.get(platformsWithoutCoresSelector);
      if (!(await confirmOkCancel(t("delete_unused", { count: ids.length }), { kind: "warning" }))) return;
      if (ids.length === 0) return;
      // The same id may be in both folders: both files go.
      const { active, archived } = await store.get(allPlatformsDataSelector);
      const files = ids.flatMap((id) => [
        ...(Object.hasOwn(active, id) ? [{ id, archived: false }] : []),
        ...(Object.hasOwn(archived, id) ? [{ id, archived: true }] : []),
      ]);
      await removePlatformFiles(store, files);
    } catch (error) {
      setFailure(errorMessage(error));
    }
  };

  return (
    <div className="platforms">
      <Controls>
        <SearchBox value={query} placeholder={t("controls.search")} onChange={setQuery} />
        <ControlsButton className="platforms__remove-coreless" onClick={() => void removeCoreless()}>
          {t("controls.remove_coreless")}
        </ControlsButton>
        <PackControls platform={null} />
      </Controls>
      {failure && (
        <div className="platforms__failure">
          <Tip warning>{failure}</Tip>
        </div>
      )}
      <Suspense fallback={<Loader />}>
        <Items query={deferredQuery} onOpen={onOpen} />
      </Suspense>
    </div>
  );
}
