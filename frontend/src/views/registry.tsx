// One mount point per view: the main layout shows the component of the
// current view, each in a chunk of its own, loaded on first use or earlier by
// `preloadView`.
import { lazy, type ComponentType } from "react";
import type { ViewName } from "../state/currentView";

type ViewModule = { default: ComponentType };

const LOADERS: Record<ViewName, () => Promise<ViewModule>> = {
  Tessary: () => import("./home/HomeView"),
  Games: () => import("./games/GamesView"),
  Cores: () => import("./cores/CoresView"),
  Update: () => import("./updates/UpdatesView"),
  Screenshots: () => import("./screenshots/ScreenshotsView"),
  Saves: () => import("./saves/SavesView"),
  "Save States": () => import("./savestates/SaveStatesView"),
  Platforms: () => import("./platforms/PlatformsView"),
  Palettes: () => import("./palettes/PalettesView"),
  Firmware: () => import("./firmware/FirmwareView"),
  Fetch: () => import("./fetch/FetchView"),
  Plugins: () => import("./plugins/PluginsView"),
  Settings: () => import("./settings/SettingsView"),
};

// A loaded view is drawn at once: even a resolved lazy component suspends
// on its first drawing, and its fallback holds the view back.
const loaded = new Map<ViewName, ComponentType>();
const loading = new Map<ViewName, Promise<ViewModule>>();
const lazyViews = new Map<ViewName, ComponentType>();

function load(view: ViewName): Promise<ViewModule> {
  let module = loading.get(view);
  if (!module) {
    module = LOADERS[view]().then((loadedModule) => {
      loaded.set(view, loadedModule.default);
      return loadedModule;
    });
    // A chunk that failed to load is asked for again by the next use; a lazy
    // component keeps its failure, so the next drawing gets a new one.
    module.catch(() => {
      loading.delete(view);
      lazyViews.delete(view);
    });
    loading.set(view, module);
  }
  return module;
}

export function viewComponent(view: ViewName): ComponentType {
  const ready = loaded.get(view);
  if (ready) return ready;
  let component = lazyViews.get(view);
  if (!component) {
    component = lazy(() => load(view));
    lazyViews.set(view, component);
  }
  return component;
}

export function preloadView(view: ViewName): Promise<void> {
  return load(view).then(() => undefined);
}
