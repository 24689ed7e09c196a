// One run of the core installer as the page follows it: the state its
// update events build, and the figures the progress panel shows. Pure
// functions, no React.
import type { UpdateEvent } from "../../bridge/records";

// "stopped": the phase the run was in when it ended without finishing.
export type PhaseState = "unstarted" | "in_progress" | "finished" | "stopped";
export type PhaseName = "zero" | "one" | "two" | "three";
export const PHASES: PhaseName[] = ["zero", "one", "two", "three"];

export type FlyingCore = { progress: number; height: number; zOffset: number };

export type UpdateRunState = {
  phases: Record<PhaseName, PhaseState>;
  one: { core_name: string | null; index: number; total: number };
  // Sizes in bytes; the panel writes them in the interface's language.
  three: { file_name: string; core_name: string; file_bytes: number; remaining_bytes: number; index: number; total: number };
  errors: { one: string[]; three: string[] };
  installedCores: Record<string, FlyingCore>;
  // The core whose phase-one event came last.
  lastCore: string | null;
  currentEvent: UpdateEvent | null;
};

export function initialRunState(): UpdateRunState {
  return {
    phases: { zero: "unstarted", one: "unstarted", two: "unstarted", three: "unstarted" },
    one: { core_name: null, index: 0, total: 0 },
    three: { file_name: "", core_name: "", file_bytes: 0, remaining_bytes: 0, index: 0, total: 0 },
    errors: { one: [], three: [] },
    installedCores: {},
    lastCore: null,
    currentEvent: null,
  };
}

const withPhases = (state: UpdateRunState, phases: Partial<Record<PhaseName, PhaseState>>): UpdateRunState => ({
  ...state,
  phases: { ...state.phases, ...phases },
});

// `random` gives numbers in [0, 1), for where a new core flies.
export function applyUpdateEvent(state: UpdateRunState, event: UpdateEvent, random: () => number = Math.random): UpdateRunState {
  switch (event.type) {
    case "PhaseOneErrorEvent":
      return { ...state, errors: { ...state.errors, one: [...state.errors.one, event.error] } };
    case "PhaseThreeErrorEvent":
      return { ...state, errors: { ...state.errors, three: [...state.errors.three, event.error] } };
    case "PhaseTwoProgressEvent":
      return state;
  }
  const next = { ...applyPhaseEvent(state, event, random), currentEvent: event };
  return next;
}

function applyPhaseEvent(state: UpdateRunState, event: UpdateEvent, random: () => number): UpdateRunState {
  switch (event.type) {
    case "PhaseZeroStartedEvent":
      return withPhases(state, { zero: "in_progress" });
    case "PhaseOneStartedEvent":
      return withPhases(state, { zero: "finished" });
    case "PhaseOneCoreDownloadProgressEvent": {
      const known = state.installedCores[event.core_name];
      const core = known ?? { progress: 0, height: random() * 90, zOffset: random() };
      return {
        ...withPhases(state, { one: "in_progress" }),
        one: { core_name: event.core_name, index: event.core_index + 1, total: event.total_core_count },
        installedCores: { ...state.installedCores, [event.core_name]: { ...core, progress: event.download_progress ?? 0 } },
        lastCore: event.core_name,
      };
    }
    case "PhaseTwoStartedEvent":
      return withPhases(state, { one: "finished", two: "in_progress" });
    case "PhaseThreeStartedEvent":
      return withPhases(state, { two: "finished" });
    case "PhaseThreeDownloadProgressEvent":
      return {
        ...withPhases(state, { three: "in_progress" }),
        three: {
          file_name: event.file_name,
          core_name: event.core_name,
          file_bytes: event.file_bytes,
          remaining_bytes: bytesToCome(event),
          index: event.file_index + 1,
          total: event.total_file_count,
        },
      };
    case "Finish":
      return withPhases(state, { zero: "finished", one: "finished", two: "finished", three: "finished" });
    default:
      return state;
  }
}

// A run that ended without its finish: the phases it was in are stopped, or,
// between two phases, the first one not finished; none is left running.
export function stopRunState(state: UpdateRunState): UpdateRunState {
  const running = PHASES.filter((phase) => state.phases[phase] === "in_progress");
  const stopped = running.length > 0 ? running : PHASES.filter((phase) => state.phases[phase] !== "finished").slice(0, 1);
  if (stopped.length === 0) return state;
  return withPhases(state, Object.fromEntries(stopped.map((phase) => [phase, "stopped"])));
}

// "1h 2m 3s", "2m 0s", "5s"; nothing for 0 or a time that is not finite.
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return "";
  const whole = Math.round(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  if (hours > 0) return `${hours}h ${minutes}m ${rest}s`;
  if (minutes > 0) return `${minutes}m ${rest}s`;
  return `${rest}s`;
}

type DownloadEvent = Extract<UpdateEvent, { type: "PhaseThreeDownloadProgressEvent" }>;

// The bytes still to come: the files after this one (the event's
// `remaining_bytes`) and the part of this one not yet here.
export function bytesToCome(event: DownloadEvent): number {
  const progress = Math.min(1, Math.max(0, event.download_progress ?? 0));
  return event.remaining_bytes + event.file_bytes * (1 - progress);
}

export function phaseThreeTotals(event: DownloadEvent) {
  const toCome = bytesToCome(event);
  const total = event.downloaded_bytes + toCome;
  const speed = event.elapsed_time > 0 ? event.downloaded_bytes / (event.elapsed_time / 1000) : 0;
  const remainingSeconds = speed > 0 ? toCome / speed : 0;
  return {
    total,
    fraction: total > 0 ? event.downloaded_bytes / total : 0,
    // Bytes a second; none before any time has passed.
    speed,
    eta: formatDuration(remainingSeconds),
  };
}

// The distinct texts, in their first order, and how many there were.
export function errorSummary(errors: readonly string[]): { count: number; text: string } {
  return { count: errors.length, text: [...new Set(errors)].join(",\n") };
}

// The model that floats in the scene for the file being downloaded.
export function modelForFile(fileName: string | null | undefined): "Arcade" | "Disk" | "Chip" {
  const name = fileName ?? "";
  if (name.endsWith(".rom")) return "Arcade";
  if (name.endsWith(".iso") || /\.(pak|wad)$/i.test(name)) return "Disk";
  return "Chip";
}
