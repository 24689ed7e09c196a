// The thirteen views of the main layout, in sidebar order, and which one is
// shown. Lives in memory only: every run starts on the home view.
import { atom } from "jotai";

export const VIEW_NAMES = [
  "Tessary",
  "Games",
  "Cores",
  "Update",
  "Screenshots",
  "Saves",
  "Save States",
  "Platforms",
  "Palettes",
  "Firmware",
  "Fetch",
  "Plugins",
  "Settings",
] as const;

export type ViewName = (typeof VIEW_NAMES)[number];

export type CurrentView = { view: ViewName; selected: string | null };

// The sidebar label's key in the "layout" texts: "Save States" is save_states.
export const viewLabelKey = (view: ViewName) => view.toLowerCase().replace(/ /g, "_");

export const HOME_VIEW: CurrentView = { view: "Tessary", selected: null };

export const currentViewAtom = atom<CurrentView>(HOME_VIEW);

// Only these views open an item's own page by a selection.
const VIEWS_WITH_SUBVIEWS: readonly ViewName[] = ["Platforms", "Screenshots", "Cores"];

export const selectedSubviewSelector = atom(
  (get) => get(currentViewAtom).selected,
  (get, set, selected: string | null) => {
    const current = get(currentViewAtom);
    if (!selected) {
      set(currentViewAtom, { ...current, selected: null });
      return;
    }
    if (VIEWS_WITH_SUBVIEWS.includes(current.view)) set(currentViewAtom, { ...current, selected });
  },
);
