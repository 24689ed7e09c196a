// One mount point per view: the main layout shows the component of the
// current view, each in a chunk of its own loaded on first use.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { ViewName } from "../shell/views";

export const VIEW_COMPONENTS: Record<ViewName, LazyExoticComponent<ComponentType>> = {
  Tessary: lazy(() => import("./home/HomeView")),
  Games: lazy(() => import("./games/GamesView")),
  Cores: lazy(() => import("./cores/CoresView")),
  Update: lazy(() => import("./updates/UpdatesView")),
  Screenshots: lazy(() => import("./screenshots/ScreenshotsView")),
  Saves: lazy(() => import("./saves/SavesView")),
  "Save States": lazy(() => import("./savestates/SaveStatesView")),
  Platforms: lazy(() => import("./platforms/PlatformsView")),
  Palettes: lazy(() => import("./palettes/PalettesView")),
  Firmware: lazy(() => import("./firmware/FirmwareView")),
  Fetch: lazy(() => import("./fetch/FetchView")),
  Plugins: lazy(() => import("./plugins/PluginsView")),
  Settings: lazy(() => import("./settings/SettingsView")),
};
