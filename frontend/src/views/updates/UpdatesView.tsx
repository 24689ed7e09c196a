// Every core with a newer release and every core not yet on the card, in
// one list the filters narrow; one press installs and updates what is listed.
import { useAtomValue, useSetAtom, useStore } from "jotai";
import { Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { confirmOkCancel } from "../../bridge/services";
import { Controls } from "../../components/Controls";
import { OnlyLoadsWhenShown } from "../../components/Grid";
import { FaultsNotice } from "../../components/FaultsNotice";
import { InventoryFaults } from "../../components/InventoryFaults";
import { Loader } from "../../components/Loader";
import { currentViewAtom } from "../../state/currentView";
import { TessaryConfigSelector } from "../../state/config";
import { inventoryAuthorListAtom, inventoryCategoryListAtom, unreadableInstalledCoresSelector } from "../../state/inventory";
import {
  keepPlatformDataSetting,
  turboDownloadsSetting,
  updateFilterOptionsSetting,
  type UpdateFilterOptions,
} from "../../state/localSettings";
import { AuthorImage, CardPlatformImage, InventoryPlatformImage } from "./UpdatePictures";
import { UpdateProgress } from "./UpdateProgress";
import { isItemShown, runLists, toggleAllHidden, toggleHidden } from "./updateFilters";
import { updateItemsSelector, updateOverviewSelector, type ListedCore } from "./updateItems";
import { startUpdateRun, updateRunAtom, updateRunningAtom } from "./updateRunStore";
import "./updates.css";

export default function UpdatesView() {
  const run = useAtomValue(updateRunAtom);
  const stored = useAtomValue(updateFilterOptionsSetting);
  const writeStored = useSetAtom(updateFilterOptionsSetting);
  const [filters, setFilters] = useState(stored);
  // Written back when the view is left, whatever it showed.
  const latest = useRef(filters);
  latest.current = filters;
  useEffect(() => () => void writeStored(latest.current).catch(() => undefined), [writeStored]);

  return (
    <div className="updates">
      {run ? (
        <UpdateProgress run={run} />
      ) : (
        <Suspense fallback={<Loader fullHeight />}>
          <UpdatesList filters={filters} onFilters={setFilters} />
        </Suspense>
      )}
    </div>
  );
}

function UpdatesList({ filters, onFilters }: { filters: UpdateFilterOptions; onFilters: (filters: UpdateFilterOptions) => void }) {
  const { t } = useTranslation("update");
  const store = useStore();
  const items = useAtomValue(updateItemsSelector);
  const overview = useAtomValue(updateOverviewSelector);
  const config = useAtomValue(TessaryConfigSelector);
  const running = useAtomValue(updateRunningAtom);
  const hidden = config.hidden_cores ?? [];
  const shown = items.filter((item) => isItemShown(item, filters, hidden));
  const lists = runLists(items, filters, hidden);

  const start = async () => {
    if (!config.archive_url) {
      const go = await confirmOkCancel(t("no_archive_url_warning.text"), {
        title: t("no_archive_url_warning.title"),
        kind: "warning",
      }).catch(() => false);
      if (!go) return;
    }
    const [keep, turbo] = await Promise.all([
      Promise.resolve(store.get(keepPlatformDataSetting)).catch(() => ({ enabled: true })),
      Promise.resolve(store.get(turboDownloadsSetting)).catch(() => ({ enabled: false })),
    ]);
    await startUpdateRun(store, {
      ...lists,
      options: {
        include_alternate_files: !(config.skipAlternateAssets ?? true),
        retain_platform_files: keep.enabled,
        ...(config.archive_url === null ? {} : { archive_url: config.archive_url }),
        fast_downloads: turbo.enabled,
      },
    });
  };

  return (
    <>
      <Controls>
        <div className="updates__filters">
          <FilterControls filters={filters} onFilters={onFilters} />
        </div>
        <button type="button" className="button--primary updates__start" disabled={running} onClick={() => void start()}>
          {t("start_button", { update_count: lists.updateList.length, install_count: lists.installList.length })}
        </button>
      </Controls>
      <p className="updates__overview">{t("overview", overview)}</p>
      <InventoryFaults />
      <UnreadableCores />
      <ul className="page page--wide updates__list">
        {shown.map((item) => (
          <li key={`${item.kind}-${item.id}`} className="updates__entry" data-kind={item.kind} data-core={item.id}>
            <OnlyLoadsWhenShown height={72}>
              <UpdateItemRow item={item} />
            </OnlyLoadsWhenShown>
          </li>
        ))}
      </ul>
    </>
  );
}

// Installed cores whose core.json cannot be read: not compared with the
// inventory, so never listed here; the Cores view shows each one's error.
function UnreadableCores() {
  const { t } = useTranslation("notices");
  const cores = useAtomValue(unreadableInstalledCoresSelector);
  return <FaultsNotice kind="unreadable-cores" text={t("unreadable_cores", { count: cores.length })} listLabel={t("unreadable_cores_list")} faults={cores} />;
}

function UpdateItemRow({ item }: { item: ListedCore }) {
  const { t } = useTranslation("update");
  const setView = useSetAtom(currentViewAtom);
  const { hide_ai_score } = useAtomValue(TessaryConfigSelector);
  const open = () => setView({ view: "Cores", selected: item.id });
  const date = item.date ? new Date(item.date) : null;
  return (
    <button type="button" className={`update-item update-item--${item.kind}`} onClick={open}>
      <OnlyLoadsWhenShown height={40} className="update-item__image">
        {item.kind === "update" ? <CardPlatformImage platformId={item.platformId} /> : <InventoryPlatformImage platformId={item.platformId} />}
      </OnlyLoadsWhenShown>
      <span className="update-item__main">
        <span className="update-item__name">{item.name}</span>
        <span className="update-item__author">
          <AuthorImage coreId={item.id} />
          {item.author}
        </span>
      </span>
      <span className="update-item__version">
        {item.kind === "update" && (
          <>
            <span className="update-item__installed">{item.installedVersion}</span>
            <span aria-hidden="true"> → </span>
          </>
        )}
        <span className="update-item__latest">{item.version}</span>
      </span>
      <span className="update-item__meta">
        {[item.category, date && !Number.isNaN(date.getTime()) ? t("last_update_date", { date }) : null].filter(Boolean).join(", ")}
        {item.kind === "install" && item.aiScore > 0 && hide_ai_score !== true && (
          <span className="update-item__ai">{t("ai_score", { score: item.aiScore })}</span>
        )}
      </span>
    </button>
  );
}

type FilterProps = { filters: UpdateFilterOptions; onFilters: (filters: UpdateFilterOptions) => void };

function FilterControls({ filters, onFilters }: FilterProps) {
  const { t } = useTranslation("update");
  const authors = useAtomValue(inventoryAuthorListAtom);
  const categories = useAtomValue(inventoryCategoryListAtom);
  const others = ["analogizer", "update", "install"] as const;
  const set = (change: Partial<UpdateFilterOptions>) => onFilters({ ...filters, ...change });
  return (
    <>
      <FilterPopover label={t("controls.filter_by_author", { count: filters.authorFilters.length })} name="author">
        <HiddenList entries={authors} hidden={filters.authorFilters} onChange={(authorFilters) => set({ authorFilters })} />
      </FilterPopover>
      <FilterPopover label={t("controls.filter_by_category", { count: filters.categoryFilters.length })} name="category">
        <HiddenList entries={categories} hidden={filters.categoryFilters} onChange={(categoryFilters) => set({ categoryFilters })} />
      </FilterPopover>
      <FilterPopover label={t("controls.filter_by_ai_ness", { value: filters.aiNessFilter })} name="ai">
        <label className="update-filter__range">
          <span>{t("controls.ai_ness.title")}</span>
          <input
            type="range"
            min={0}
            max={100}
            value={Math.round(filters.aiNessFilter * 100)}
            onChange={(event) => set({ aiNessFilter: Math.round(Number(event.target.value)) / 100 })}
          />
          <span className="update-filter__value">{t("controls.ai_ness.value", { score: filters.aiNessFilter })}</span>
        </label>
      </FilterPopover>
      <FilterPopover label={t("controls.other_filters.title", { count: filters.otherFilters.length })} name="other">
        <HiddenList
          entries={[...others]}
          hidden={filters.otherFilters}
          label={(entry) => t(`controls.other_filters.${entry}`)}
          onChange={(otherFilters) => set({ otherFilters: otherFilters as UpdateFilterOptions["otherFilters"] })}
        />
      </FilterPopover>
    </>
  );
}

// A light-dismiss popover under its button.
function FilterPopover({ label, name, children }: { label: string; name: string; children: ReactNode }) {
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const id = `update-filter-${name}`;
  const place = () => {
    const rect = button.current?.getBoundingClientRect();
    if (!rect || !panel.current) return;
    panel.current.style.left = `${rect.left}px`;
    panel.current.style.top = `${rect.bottom + 4}px`;
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className="controls__button update-filter__button"
        data-filter={name}
        popoverTarget={id}
        onClick={place}
      >
        {label.trim()}
      </button>
      <div ref={panel} id={id} className="update-filter" popover="auto">
        {children}
      </div>
    </>
  );
}

function HiddenList<T extends string>({
  entries,
  hidden,
  onChange,
  label = (entry) => entry,
}: {
  entries: T[];
  hidden: T[];
  onChange: (hidden: T[]) => void;
  label?: (entry: T) => string;
}) {
  return (
    <div className="update-filter__list">
      <label className="update-filter__entry update-filter__entry--all">
        <input type="checkbox" checked={hidden.length === 0} onChange={() => onChange(toggleAllHidden(hidden, entries))} />
        <span aria-hidden="true">—</span>
      </label>
      {entries.map((entry) => (
        <label key={entry} className="update-filter__entry">
          <input type="checkbox" checked={!hidden.includes(entry)} onChange={() => onChange(toggleHidden(hidden, entry))} />
          <span>{label(entry)}</span>
        </label>
      ))}
    </div>
  );
}
