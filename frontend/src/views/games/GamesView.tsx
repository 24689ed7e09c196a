// The Games view: every installed core that loads games, with its platform,
// game count, size and extensions; clicking one opens its games folder.
import { useAtomValue } from "jotai";
import { lazy, Suspense, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { installedCoresSelector } from "../../state/readers";
import { Controls, ControlsButton, ControlsSelect, SearchBox } from "../../components/Controls";
import { Grid } from "../../components/Grid";
import { Loader } from "../../components/Loader";
import { useFormats } from "../../i18n/useFormats";
import { categoryListSelector } from "../../state/inventory";
import { byCoreName } from "../../state/inventoryRules";
import { QuietBoundary } from "../cores/QuietBoundary";
import { SearchContextProvider } from "../../components/search/SearchFilter";
import { CleanFilesDialog } from "./CleanFilesDialog";
import { CoreItemBoundary } from "../cores/CoreItemFailure";
import { GameItem, type GamesFilters } from "./GameItem";
import { coreFilePath } from "./gamesLogic";
import { InstancePackagerDialog } from "./InstancePackagerDialog";
import "../cores/cores.css";
import "./games.css";

const MromDialog = lazy(() => import("./MromDialog"));

const MROM_CORE = "VKT.MROM";
const ITEM_HEIGHT = 130;

type Dialog = "clean" | "instance" | "mrom" | null;

// What a games card reads: the core's two files and the platforms.
const gameItemPaths = (coreId: string) => [coreFilePath(coreId, "core.json"), coreFilePath(coreId, "data.json"), "Platforms"];

function CategorySelect({ label, category, setCategory }: { label: string; category: string; setCategory: (category: string) => void }) {
  const categories = useAtomValue(categoryListSelector);
  return (
    <ControlsSelect options={categories} selected={category} onChange={setCategory}>
      {label}
    </ControlsSelect>
  );
}

function GamesGrid() {
  const installed = useAtomValue(installedCoresSelector);
  const { textOrder } = useFormats();
  const sorted = useMemo(() => [...installed].sort(byCoreName(textOrder)), [installed, textOrder]);
  return (
    <Grid className="games__grid" itemHeight={ITEM_HEIGHT}>
      {sorted.map((coreId) => (
        <CoreItemBoundary key={coreId} coreId={coreId} paths={gameItemPaths(coreId)} className="games-item">
          <Suspense fallback={<div className="core-item core-item--placeholder games-item--placeholder" style={{ height: ITEM_HEIGHT }} />}>
            <GameItem coreId={coreId} />
          </Suspense>
        </CoreItemBoundary>
      ))}
    </Grid>
  );
}

function MromButton({ onOpen }: { onOpen: () => void }) {
  const { t } = useTranslation("games");
  const installed = useAtomValue(installedCoresSelector);
  if (!installed.includes(MROM_CORE)) return null;
  return <ControlsButton className="games__mrom" onClick={onOpen}>{t("controls.mrom")}</ControlsButton>;
}

export default function GamesView() {
  const { t } = useTranslation("games");
  const [query, setQuery] = useState("");
  const [dialog, setDialog] = useState<Dialog>(null);
  const [category, setCategory] = useState("All");
  const filters = useMemo<GamesFilters>(() => ({ category }), [category]);
  const close = () => setDialog(null);
  const label = <span className="controls__item">{t("controls.category")}</span>;
  return (
    <div className="games">
      <Controls>
        <SearchBox value={query} placeholder={t("controls.search")} onChange={setQuery} />
        <Suspense fallback={null}>
          <MromButton onOpen={() => setDialog("mrom")} />
        </Suspense>
        <ControlsButton className="games__clean" onClick={() => setDialog("clean")}>
          {t("controls.clean_files")}
        </ControlsButton>
        <ControlsButton className="games__instance" onClick={() => setDialog("instance")}>
          {t("controls.instance_json")}
        </ControlsButton>
        <QuietBoundary fallback={label}>
          <Suspense fallback={label}>
            <CategorySelect label={t("controls.category")} category={category} setCategory={setCategory} />
          </Suspense>
        </QuietBoundary>
      </Controls>
      <SearchContextProvider query={query} filters={filters}>
        <Suspense fallback={<Loader />}>
          <GamesGrid />
        </Suspense>
      </SearchContextProvider>
      {dialog === "clean" && <CleanFilesDialog onClose={close} />}
      {dialog === "instance" && <InstancePackagerDialog onClose={close} />}
      {dialog === "mrom" && (
        <Suspense fallback={null}>
          <MromDialog onClose={close} />
        </Suspense>
      )}
    </div>
  );
}
