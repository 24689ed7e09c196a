// The two lists of the Cores view: the cores on the card and the cores of the
// inventory that are not, with the search, sort and filters above them.
import { atom, useAtom, useAtomValue, useSetAtom } from "jotai";
import { atomFamily } from "jotai-family";
import { loadable } from "jotai/utils";
import { memo, Suspense, useCallback, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily, installedCoresSelector } from "../../state/readers";
import { settled } from "../../state/settled";
import { Controls, ControlsCheckbox, ControlsSelect, SearchBox } from "../../components/Controls";
import { InventoryFaults } from "../../components/InventoryFaults";
import { Loader } from "../../components/Loader";
import { RemoteImage } from "../../components/RemoteImage";
import { Tip } from "../../components/Tip";
import { useFormats } from "../../i18n/useFormats";
import { TessaryConfigSelector } from "../../state/config";
import {
  categoryListSelector,
  inventoryAtom,
  inventoryRefreshErrorAtom,
  hostsAtom,
  UpdateAvailableSelectorFamily,
  inventoryCoresByIdOrNullAtom,
} from "../../state/inventory";
import { authorImageUrl, authorOf, latestVersion, mainPlatformId, platformImageUrl, type InventoryCore } from "../../state/inventoryRules";
import { OptionalPlatformInfoFamily } from "../../state/platforms";
import { CoreItemBoundary, useCoreItemFailure } from "./CoreItemFailure";
import { CardPlatformImage, CoreBadges, InstalledAuthorTag, VersionLine } from "./CoreItemParts";
import {
  availableCores,
  categoryFilterOptionAtom,
  categoryPasses,
  CORE_SORTS,
  filterInstalled,
  sortingOptionAtom,
  sortInstalled,
  type CoreFilters,
  type InstalledRecord,
} from "./coresLogic";
import { QuietBoundary } from "./QuietBoundary";
import { SearchContextProvider, useSearchFiltered, useSearchState } from "../../components/search/SearchFilter";
import { VirtualGrid } from "./VirtualGrid";

const ITEM_HEIGHT = 160;

function CategorySelect({ label }: { label: ReactNode }) {
  const categories = useAtomValue(categoryListSelector);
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

// Read for every installed core, so the list filters them all at once; the
// item itself reads only what it draws.
const InstalledRecordFamily = atomFamily((coreId: string) =>
  atom(async (get): Promise<InstalledRecord> => {
    const { shortname, author, platform_ids } = (await get(CoreInfoSelectorFamily(coreId))).core.metadata;
    const [platform, update] = await Promise.all([
      get(OptionalPlatformInfoFamily(platform_ids?.[0])),
      get(UpdateAvailableSelectorFamily(coreId)),
    ]);
    return {
      fields: [shortname, author, platform?.manufacturer, platform?.name, platform?.category ?? "", platform ? String(platform.year) : ""],
      category: platform?.category,
      update,
    };
  }),
);

// A core.json that cannot be read is the common bad record here: its card
// says so without an error thrown through the list's render.
export const InstalledItem = memo(function InstalledItem({ coreId, onOpen }: { coreId: string; onOpen: (coreId: string) => void }) {
  const failed = useCoreItemFailure();
  const read = useAtomValue(settled(CoreInfoSelectorFamily(coreId)));
  if (!read.ok) return failed(read.error);
  const { shortname, author, platform_ids } = read.value.core.metadata;
  return <InstalledCard coreId={coreId} platformId={platform_ids?.[0]} name={shortname ?? coreId} author={author} onOpen={onOpen} />;
});

// Memoised: a list drawn again for a new query does not draw its cards again.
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

// Where the search and the filters leave none of a list's cores.
const NothingMatches = memo(function NothingMatches() {
  const { t } = useTranslation("cores");
  return (
    <p className="cores__nothing" role="status">
      {t("nothing_matches")}
    </p>
  );
});

// Each item loads on its own.
function ItemSlot({ children }: { children: ReactNode }) {
  return <Suspense fallback={placeholder}>{children}</Suspense>;
}

const coreJsonPath = (coreId: string) => [`Cores/${coreId}/core.json`];

// The lists are memoised: a keystroke draws them again for the new query, in
// the same task as the search box, so its result is in the next frame. Each
// list filters its items once per query and draws only the rows near the
// screen; it says which query it shows.
const InstalledList = memo(function InstalledList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const installed = useAtomValue(installedCoresSelector);
  const sort = useAtomValue(sortingOptionAtom);
  const byId = useAtomValue(inventoryCoresByIdOrNullAtom);
  const { query, filters } = useSearchState();
  const recordsAtom = useMemo(() => atom((get) => new Map(installed.map((id) => [id, get(loadable(InstalledRecordFamily(id)))]))), [installed]);
  const records = useAtomValue(recordsAtom);
  const { textOrder } = useFormats();
  const sorted = useMemo(() => sortInstalled(installed, sort, byId, textOrder), [installed, sort, byId, textOrder]);
  const shown = useMemo(() => filterInstalled(sorted, (id) => records.get(id), query, filters as CoreFilters), [sorted, records, query, filters]);
  const render = useCallback(
    (coreId: string) => (
      // A core whose core.json cannot be read says so in its own card; the others stay usable.
      <CoreItemBoundary coreId={coreId} paths={coreJsonPath(coreId)}>
        <ItemSlot>
          <InstalledItem coreId={coreId} onOpen={onOpen} />
        </ItemSlot>
      </CoreItemBoundary>
    ),
    [onOpen],
  );
  // A plural text costs more than the filter: it is made when its count changes, not per keystroke.
  const heading = useMemo(() => t("installed", { count: installed.length }), [t, installed.length]);
  return (
    <section className="cores__section" data-list="installed" data-shown={shown.length} data-query={query}>
      <h2 className="cores__heading">{heading}</h2>
      {shown.length === 0 && installed.length > 0 && <NothingMatches />}
      <VirtualGrid className="cores__virtual-grid" items={shown} keyOf={coreKey} render={render} minColumnWidth={230} rowHeight={ITEM_HEIGHT} />
    </section>
  );
});

const coreKey = (coreId: string) => coreId;
const inventoryCoreKey = (core: InventoryCore) => core.id;

function AvailableList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const inventory = useAtomValue(inventoryAtom);
  const installed = useAtomValue(installedCoresSelector);
  const sort = useAtomValue(sortingOptionAtom);
  const config = useAtomValue(TessaryConfigSelector);
  const host = useAtomValue(hostsAtom).inventory;
  const { textOrder } = useFormats();
  const list = useMemo(() => availableCores(inventory.cores.data, installed, sort, textOrder), [inventory, installed, sort, textOrder]);
  const categories = useMemo(() => new Map(inventory.platforms.data.map((platform) => [platform.id, platform.category])), [inventory]);
  const hidden = useMemo(() => new Set(config.hidden_cores ?? []), [config.hidden_cores]);
  const passes = useCallback(
    (core: InventoryCore, filters: Record<string, unknown>) =>
      !hidden.has(core.id) && categoryPasses((filters as CoreFilters).category, categories.get(mainPlatformId(core) ?? "")),
    [hidden, categories],
  );
  const { shown, query } = useSearchFiltered(list, availableFields, passes);
  const render = useCallback(
    (core: InventoryCore) => (
      <ItemSlot>
        <AvailableItem core={core} host={host} onOpen={onOpen} />
      </ItemSlot>
    ),
    [host, onOpen],
  );
  const heading = useMemo(() => t("not_installed", { count: list.length }), [t, list.length]);
  return (
    <section className="cores__section" data-list="available" data-shown={shown.length} data-query={query}>
      <h2 className="cores__heading">{heading}</h2>
      <InventoryFaults />
      {shown.length === 0 && list.length > 0 && <NothingMatches />}
      <VirtualGrid className="cores__virtual-grid" items={shown} keyOf={inventoryCoreKey} render={render} minColumnWidth={230} rowHeight={ITEM_HEIGHT} />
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

const RefreshNotice = memo(function RefreshNotice() {
  const { t } = useTranslation("cores");
  const error = useAtomValue(inventoryRefreshErrorAtom);
  if (!error) return null;
  return (
    <div className="cores__notice" role="status" title={error}>
      <Tip warning>{t("inventory_stale")}</Tip>
    </div>
  );
});

// Apart from the search box, so a keystroke does not draw them again.
const CoresFilters = memo(function CoresFilters({ onlyUpdatable, onUpdatable }: { onlyUpdatable: boolean; onUpdatable: (on: boolean) => void }) {
  const { t } = useTranslation("cores");
  const [sort, setSort] = useAtom(sortingOptionAtom);
  const categoryLabel = <span className="controls__label">{t("controls.category")}</span>;
  return (
    <>
      <ControlsSelect options={CORE_SORTS} selected={sort} onChange={setSort} textPrefix="cores:controls.sort_options">
        {t("controls.sort")}
      </ControlsSelect>
      <div className="cores__filters" role="group" aria-label={t("controls.filters_group")}>
        <span className="cores__filters-title">{t("controls.filters_group")}</span>
        <ControlsCheckbox checked={onlyUpdatable} onChange={onUpdatable}>
          {t("controls.updatable")}
        </ControlsCheckbox>
        <QuietBoundary fallback={<span className="controls__item">{categoryLabel}</span>}>
          <Suspense fallback={<span className="controls__item">{categoryLabel}</span>}>
            <CategorySelect label={t("controls.category")} />
          </Suspense>
        </QuietBoundary>
      </div>
    </>
  );
});

const CoresTip = memo(function CoresTip() {
  const { t } = useTranslation("cores");
  return (
    <div className="cores__tip">
      <Tip>{t("install_tip")}</Tip>
    </div>
  );
});

export function CoresList({ onOpen }: { onOpen: (coreId: string) => void }) {
  const { t } = useTranslation("cores");
  const [query, setQuery] = useState("");
  const [onlyUpdatable, setOnlyUpdatable] = useState(false);
  const category = useAtomValue(categoryFilterOptionAtom);
  const filters = useMemo<CoreFilters>(() => ({ category, onlyUpdatable }), [category, onlyUpdatable]);
  const placeholder = useMemo(() => t("controls.search"), [t]);
  return (
    <div className="cores">
      <Controls>
        <SearchBox value={query} placeholder={placeholder} onChange={setQuery} />
        <CoresFilters onlyUpdatable={onlyUpdatable} onUpdatable={setOnlyUpdatable} />
      </Controls>
      <Suspense fallback={null}>
        <RefreshNotice />
      </Suspense>
      <SearchContextProvider query={query} filters={filters} immediate>
        <Suspense fallback={<Loader />}>
          <InstalledList onOpen={onOpen} />
        </Suspense>
        <AvailableSection onOpen={onOpen} />
      </SearchContextProvider>
      <CoresTip />
    </div>
  );
}
