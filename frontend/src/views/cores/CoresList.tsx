// The two lists of the Cores view: the cores on the card and the cores of the
// inventory that are not, with the search, sort and filters above them.
import { useAtom, useAtomValue, useSetAtom } from "jotai";
import { memo, Suspense, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily, installedCoresSelector } from "../../bridge/readers";
import { Controls, ControlsCheckbox, ControlsSelect, SearchBox } from "../../components/Controls";
import { Grid } from "../../components/Grid";
import { Loader } from "../../components/Loader";
import { Tip } from "../../components/Tip";
import { TessaryConfigSelector } from "../../state/config";
import {
  cateogryListselector,
  inventoryAtom,
  inventoryRefreshErrorAtom,
  hostsAtom,
  UpdateAvailableSelectorFamily,
  inventoryCoresByIdOrNullAtom,
} from "../../state/inventory";
import { authorImageUrl, authorOf, latestVersion, mainPlatformId, platformImageUrl, type InventoryCore } from "../../state/inventoryRules";
import { OptionalPlatformInfoFamily } from "../../state/platforms";
import { CardPlatformImage, CoreBadges, InstalledAuthorTag, RemoteImage, VersionLine } from "./CoreItemParts";
import {
  availableCores,
  categoryFilterOptionAtom,
  categoryPasses,
  CORE_SORTS,
  installedPasses,
  sortingOptionAtom,
  sortInstalled,
  type CoreFilters,
} from "./coresLogic";
import { QuietBoundary } from "./QuietBoundary";
import { SearchContextProvider, useSearchMatch, useSearchState } from "../../components/search/SearchFilter";
import { searchMatches } from "../../components/search/searchScore";
import { VirtualGrid } from "./VirtualGrid";

const ITEM_HEIGHT = 160;

function CategorySelect({ label }: { label: ReactNode }) {
  const categories = useAtomValue(cateogryListselector);
  const [category, setCategory] = useAtom(categoryFilterOptionAtom);
  return (
    <ControlsSelect options={categories} selected={category} onChange={setCategory}>
      {label}
    </ControlsSelect>
  );
}

function CoreCard({ coreId, onOpen, children }: { coreId: string; onOpen: (coreId: string) => void; children: ReactNode }) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onOpen(coreId);
    }
  };
  return (
    <div className="core-item" role="button" tabIndex={0} data-core={coreId} onClick={() => onOpen(coreId)} onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}

function InstalledItem({ coreId, onOpen }: { coreId: string; onOpen: (coreId: string) => void }) {
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const { shortname, author, platform_ids } = info.core.metadata;
  const platformId = platform_ids?.[0];
  const platform = useAtomValue(OptionalPlatformInfoFamily(platformId));
  const update = useAtomValue(UpdateAvailableSelectorFamily(coreId));
  const shown = useSearchMatch(
    [shortname, author, platform?.manufacturer, platform?.name, platform?.category ?? "", platform ? String(platform.year) : ""],
    undefined,
    (filters) => installedPasses(filters as CoreFilters, platform?.category, update),
  );
  if (!shown) return null;
  return <InstalledCard coreId={coreId} platformId={platformId} name={shortname ?? coreId} author={author} onOpen={onOpen} />;
}

// Apart from the test above, so a new query does not draw the card again.
const InstalledCard = memo(function InstalledCard({
  coreId,
  platformId,
  name,
  author,
  onOpen,
}: {
  coreId: string;
  platformId: string | undefined;
  name: string;
  author: string | undefined;
  onOpen: (coreId: string) => void;
}) {
  return (
    <CoreCard coreId={coreId} onOpen={onOpen}>
      <CardPlatformImage platformId={platformId} />
      <div className="core-item__body">
        <div className="core-item__title">
          <span className="core-item__name">{name}</span>
          <CoreBadges coreId={coreId} />
        </div>
        <VersionLine coreId={coreId} />
        <InstalledAuthorTag coreId={coreId} author={author} />
      </div>
    </CoreCard>
  );
});

// What the available list's search looks at, and the category it filters by.
const availableFields = (core: InventoryCore) => [mainPlatformId(core), core.id, core.repository?.owner ?? ""];

// The image addresses are made here, so an item coming into sight draws at once.
// Memoised: a new query only draws the items that come or go.
const AvailableItem = memo(function AvailableItem({ core, host, onOpen }: { core: InventoryCore; host: string; onOpen: (coreId: string) => void }) {
  const platformId = mainPlatformId(core);
  const imageUrl = platformImageUrl(host, platformId);
  const authorImage = authorImageUrl(host, core.id);
  return (
    <CoreCard coreId={core.id} onOpen={onOpen}>
      <RemoteImage className="core-item__image" src={imageUrl} />
      <div className="core-item__body">
        <div className="core-item__title">
          <span className="core-item__name">{platformId}</span>
          <CoreBadges coreId={core.id} />
        </div>
        <span className="core-item__version">
          <span className="core-item__version-text">{latestVersion(core)}</span>
        </span>
        <span className="core-item__author">
          <RemoteImage className="core-item__author-icon" src={authorImage} />
          <span className="core-item__author-name">{authorOf(core.id)}</span>
        </span>
      </div>
    </CoreCard>
  );
});

const placeholder = <div className="core-item core-item--placeholder" style={{ height: ITEM_HEIGHT }} />;

// Each item loads on its own; one that fails to read its core.json fails the view (its repair is offered).
function ItemSlot({ children }: { children: ReactNode }) {
  return <Suspense fallback={placeholder}>{children}</Suspense>;
}

// The lists are memoised: a keystroke draws only the search box at once, and
// the lists again once the deferred query reaches them.
const InstalledList = memo(function InstalledList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const installed = useAtomValue(installedCoresSelector);
  const sort = useAtomValue(sortingOptionAtom);
  const byId = useAtomValue(inventoryCoresByIdOrNullAtom);
  const sorted = useMemo(() => sortInstalled(installed, sort, byId), [installed, sort, byId]);
  return (
    <section className="cores__section" data-list="installed">
      <h2 className="cores__heading">{t("installed", { count: installed.length })}</h2>
      <Grid className="cores__grid" itemHeight={ITEM_HEIGHT}>
        {sorted.map((coreId) => (
          <ItemSlot key={coreId}>
            <InstalledItem coreId={coreId} onOpen={onOpen} />
          </ItemSlot>
        ))}
      </Grid>
    </section>
  );
});

// The inventory holds hundreds of cores: the list filters them itself and
// draws only the rows near the screen.
function AvailableList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const inventory = useAtomValue(inventoryAtom);
  const installed = useAtomValue(installedCoresSelector);
  const sort = useAtomValue(sortingOptionAtom);
  const config = useAtomValue(TessaryConfigSelector);
  const { query, filters } = useSearchState();
  const { category } = filters as CoreFilters;
  const host = useAtomValue(hostsAtom).inventory;
  const list = useMemo(() => availableCores(inventory.cores.data, installed, sort), [inventory, installed, sort]);
  const categories = useMemo(() => new Map(inventory.platforms.data.map((platform) => [platform.id, platform.category])), [inventory]);
  const hidden = useMemo(() => new Set(config.hidden_cores ?? []), [config.hidden_cores]);
  const shown = useMemo(
    () =>
      list.filter(
        (core) =>
          !hidden.has(core.id) &&
          categoryPasses(category, categories.get(mainPlatformId(core) ?? "")) &&
          searchMatches(query, availableFields(core)),
      ),
    [list, hidden, category, categories, query],
  );
  return (
    <section className="cores__section" data-list="available" data-shown={shown.length}>
      <h2 className="cores__heading">{t("not_installed", { count: list.length })}</h2>
      <VirtualGrid
        className="cores__virtual-grid"
        items={shown}
        keyOf={(core) => core.id}
        render={(core) => (
          <ItemSlot>
            <AvailableItem core={core} host={host} onOpen={onOpen} />
          </ItemSlot>
        )}
        minColumnWidth={230}
        rowHeight={ITEM_HEIGHT}
      />
    </section>
  );
}

// Where the inventory could not be read at all: the installed list stays, with a retry here.
function InventoryFailure({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <section className="cores__section" data-list="available">
      <Tip warning>
        <span className="cores__failure">{t("cores:inventory_failed")}</span>
        <button type="button" onClick={onRetry}>
          {t("error:retry")}
        </button>
      </Tip>
    </section>
  );
}

const AvailableSection = memo(function AvailableSection({ onOpen }: { onOpen: (coreId: string) => void }) {
  const refresh = useSetAtom(inventoryAtom);
  const [attempt, setAttempt] = useState(0);
  const retry = () => void refresh().then(() => setAttempt((n) => n + 1));
  return (
    <QuietBoundary key={attempt} fallback={<InventoryFailure onRetry={retry} />}>
      <Suspense fallback={<Loader />}>
        <AvailableList onOpen={onOpen} />
      </Suspense>
    </QuietBoundary>
  );
});

function RefreshNotice() {
  const { t } = useTranslation("cores");
  const error = useAtomValue(inventoryRefreshErrorAtom);
  if (!error) return null;
  return (
    <div className="cores__notice" role="status" title={error}>
      <Tip warning>{t("inventory_stale")}</Tip>
    </div>
  );
}

export function CoresList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const [query, setQuery] = useState("");
  const [onlyUpdatable, setOnlyUpdatable] = useState(false);
  const [sort, setSort] = useAtom(sortingOptionAtom);
  const category = useAtomValue(categoryFilterOptionAtom);
  const filters = useMemo<CoreFilters>(() => ({ category, onlyUpdatable }), [category, onlyUpdatable]);
  const categoryLabel = <span className="controls__label">{t("controls.category")}</span>;
  return (
    <div className="cores">
      <Controls>
        <SearchBox value={query} placeholder={t("controls.search")} onChange={setQuery} />
        <ControlsSelect options={CORE_SORTS} selected={sort} onChange={setSort} textPrefix="cores:controls.sort_options">
          {t("controls.sort")}
        </ControlsSelect>
        <div className="cores__filters" role="group" aria-label={t("controls.filters_group")}>
          <span className="cores__filters-title">{t("controls.filters_group")}</span>
          <ControlsCheckbox checked={onlyUpdatable} onChange={setOnlyUpdatable}>
            {t("controls.updatable")}
          </ControlsCheckbox>
          <QuietBoundary fallback={<span className="controls__item">{categoryLabel}</span>}>
            <Suspense fallback={<span className="controls__item">{categoryLabel}</span>}>
              <CategorySelect label={t("controls.category")} />
            </Suspense>
          </QuietBoundary>
        </div>
      </Controls>
      <Suspense fallback={null}>
        <RefreshNotice />
      </Suspense>
      <SearchContextProvider query={query} filters={filters}>
        <Suspense fallback={<Loader />}>
          <InstalledList onOpen={onOpen} />
        </Suspense>
        <AvailableSection onOpen={onOpen} />
      </SearchContextProvider>
      <div className="cores__tip">
        <Tip>{t("install_tip")}</Tip>
      </div>
    </div>
  );
}
