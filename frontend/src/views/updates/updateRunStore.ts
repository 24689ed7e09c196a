// One core run per application. Its state lives beside the page's other
// shared values and is kept from its events whether or not the Updates view
// is on screen, so coming back to the view shows the run as it stands and a
// second run cannot start while one goes on.
import { atom } from "jotai";
import { installAndUpdateCores } from "../../bridge/commands";
import { listenTo, listenToProgress } from "../../bridge/events";
import type { InstallAndUpdateCores } from "../../bridge/records";
import type { AppStore } from "../../state/store";
import { errorMessage } from "../../support/errorMessage";
import { applyUpdateEvent, initialRunState, stopRunState, type UpdateRunState } from "./updateRun";

// A core of phase two: where its tile sits, and how far its check is.
export type CheckTile = { x: number; y: number; progress: number };

export type UpdateRun = {
  state: UpdateRunState;
  tiles: Record<string, CheckTile>;
  // Until the native call answers or fails.
  running: boolean;
  skipConfirmed: boolean;
  // Why the native run was refused or stopped, once it has answered so.
  refusal: string | null;
};

// Null while no panel is open.
export const updateRunAtom = atom<UpdateRun | null>(null);

export const updateRunningAtom = atom((get) => get(updateRunAtom)?.running === true);

const following = new WeakSet<AppStore>();

async function follow(store: AppStore): Promise<void> {
  if (following.has(store)) return;
  following.add(store);
  const change = (update: (run: UpdateRun) => UpdateRun) =>
    store.set(updateRunAtom, (run) => (run?.running ? update(run) : run));
  await listenTo("install_and_update_cores::update_event", (event) =>
    change((run) => ({ ...run, state: applyUpdateEvent(run.state, event) })),
  );
  await listenToProgress("required_files_for_core", (event) => {
    const core = event.context;
    if (!core) return;
    change((run) => {
      const known = run.tiles[core] ?? { x: Math.random() * 100, y: Math.random() * 100, progress: 0 };
      return { ...run, tiles: { ...run.tiles, [core]: { ...known, progress: event.finished ? 1 : event.progress } } };
    });
  });
}

// Resolves when the native run is over; a refused start changes nothing.
export async function startUpdateRun(store: AppStore, args: InstallAndUpdateCores): Promise<void> {
  if (store.get(updateRunningAtom)) return;
  await follow(store);
  store.set(updateRunAtom, { state: initialRunState(), tiles: {}, running: true, skipConfirmed: false, refusal: null });
  let refusal: string | null = null;
  try {
    await installAndUpdateCores(args);
  } catch (error) {
    // The panel keeps what was done, marks where it stopped and says why.
    refusal = errorMessage(error);
    console.error("The core run failed:", error);
  } finally {
    store.set(updateRunAtom, (run) => run && { ...run, state: refusal === null ? run.state : stopRunState(run.state), running: false, refusal });
  }
}

export function closeUpdateRun(store: AppStore): void {
  if (!store.get(updateRunningAtom)) store.set(updateRunAtom, null);
}

export function confirmSkips(store: AppStore): void {
  store.set(updateRunAtom, (run) => run && { ...run, skipConfirmed: true });
}
