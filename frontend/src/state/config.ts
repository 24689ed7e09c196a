// The card's own settings: "tessary.json" at the card root, created on first
// open, read once per card and written whole after every change.
import { atom } from "jotai";
import { startTransition } from "react";
import { fileExists, saveFile } from "../bridge/commands";
import { readJSONFile } from "../bridge/readJSONFile";
import { appVersion, log, LogLevel } from "../bridge/services";
import { configChangesAtom, pocketPathAtom } from "./card";
import { serialQueue } from "./serialQueue";
import {
  boolean,
  isRecord,
  listOf,
  judgedByReader,
  nullable,
  oneOf,
  optional,
  readFields,
  recordOf,
  text,
  type Fields,
  type Rule,
} from "./settingRules";
import { appStore, type AppStore } from "./store";

export const CONFIG_FILE = "tessary.json";

export type BackupLocation = { type: "zip"; backup_location: string; backup_count: number };
export type FetchItem =
  | { type: "filesystem"; path: string; destination: string }
  | { type: string; name: string; destination: string; extensions: string[] };

// Files of older versions, and files users edit, may leave any key out.
export type TessaryConfig = {
  version?: string;
  colour?: string;
  archive_url?: string | null;
  saves?: BackupLocation[];
  skipAlternateAssets?: boolean;
  hidden_cores?: string[];
  gb_palette_convert?: boolean;
  plugins?: string[];
  button_colour?: string;
  fetches?: FetchItem[];
  hide_ai_score?: boolean;
  // Keys this version does not know are kept as they are.
  [key: string]: unknown;
};

export const AppVersionSelector = atom(() => appVersion());

const CREATION_COLOUR = "black";

// A file without a body colour shows the one a new file gets.
export const configColour = (record: TessaryConfig): string => record.colour ?? CREATION_COLOUR;

export function creationRecord(version: string): TessaryConfig {
  return {
    version,
    colour: CREATION_COLOUR,
    archive_url: null,
    saves: [],
    skipAlternateAssets: true,
    hidden_cores: [],
    gb_palette_convert: true,
    plugins: [],
  };
}

// Two-space indentation, keys in the record's order, no final line break.
export function serialiseConfig(record: TessaryConfig): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(record, null, 2));
}

// Without a card nothing is read or written; the colour is drawn once and
// kept until the card root or the held record changes.
const noCardDefaultAtom = atom(async (get): Promise<TessaryConfig> => {
  get(pocketPathAtom);
  get(configChangesAtom);
  return {
    version: await get(AppVersionSelector),
    colour: Math.random() < 0.5 ? "white" : "black",
    archive_url: null,
    saves: [],
    skipAlternateAssets: true,
    hidden_cores: [],
    plugins: [],
  };
});

const fetchItem: Rule<FetchItem> = (value) =>
  isRecord(value) && value.type === "filesystem"
    ? recordOf<FetchItem>({ type: text, path: text, destination: text } as Fields<FetchItem>)(value)
    : recordOf<FetchItem>({ type: text, name: text, destination: text, extensions: listOf(text) } as Fields<FetchItem>)(value);

// Every key may be absent and then reads as its Part-given absent value where
// it is used; a value of the wrong kind is left out as if absent.
const configFields: Fields<TessaryConfig> = {
  version: optional(text),
  colour: optional(text),
  archive_url: optional(nullable(text)),
  // A count edited by hand that is no count keeps its default where it is used.
  saves: optional(
    listOf(recordOf<BackupLocation>({ type: oneOf("zip"), backup_location: text, backup_count: optional(judgedByReader<number>()) })),
  ),
  skipAlternateAssets: optional(boolean),
  hidden_cores: optional(listOf(text)),
  gb_palette_convert: optional(boolean),
  plugins: optional(listOf(text)),
  button_colour: optional(text),
  fetches: optional(listOf(fetchItem)),
  hide_ai_score: optional(boolean),
};

// The record as this version can use it; what it leaves out is logged, and
// stays in the file until the next change writes the record.
export function checkedConfig(file: unknown): TessaryConfig {
  const { value, problems } = readFields<TessaryConfig>(file, {}, configFields);
  if (problems.length > 0) void log(LogLevel.Warn, `Config File ${CONFIG_FILE}: ${problems.join("; ")}`).catch(() => undefined);
  return value;
}

// A file that does not parse fails with the repairable error; it is never
// replaced by defaults, which would lose the card's backup locations.
const cardConfigAtom = atom(async (get): Promise<TessaryConfig> => {
  const root = get(pocketPathAtom);
  const version = await get(AppVersionSelector);
  if (root && !(await fileExists(CONFIG_FILE))) {
    await saveFile(`${root}/${CONFIG_FILE}`, serialiseConfig(creationRecord(version)));
  }
  return checkedConfig(await readJSONFile(CONFIG_FILE));
});

const writeInOrder = serialQueue();

// The record the card's file holds since this run last wrote it.
const landedConfigAtom = atom<{ root: string; record: TessaryConfig } | null>(null);

export const TessaryConfigSelector = atom(
  (get): TessaryConfig | Promise<TessaryConfig> => {
    const held = get(configChangesAtom) as TessaryConfig | null;
    if (held) return held;
    return get(pocketPathAtom) ? get(cardConfigAtom) : get(noCardDefaultAtom);
  },
  // Every reader sees the record at once; the file follows, writes in order.
  // A record the card did not take is not shown as if it held it: the
  // file's record comes back, unless a later change is already on its way.
  (get, set, record: TessaryConfig): Promise<void> => {
    set(configChangesAtom, record);
    const root = get(pocketPathAtom);
    if (!root) return Promise.resolve();
    return writeInOrder(async () => {
      try {
        await saveFile(`${root}/${CONFIG_FILE}`, serialiseConfig(record));
      } catch (error) {
        if (get(configChangesAtom) === record && get(pocketPathAtom) === root) {
          const landed = get(landedConfigAtom);
          startTransition(() => set(configChangesAtom, landed?.root === root ? landed.record : null));
        }
        throw error;
      }
      set(landedConfigAtom, { root, record });
    });
  },
);

export const skipAlternateAssetsSelector = atom(
  async (get) => (await get(TessaryConfigSelector)).skipAlternateAssets ?? true,
);

const applyInOrder = serialQueue();

type ConfigUpdate<K extends keyof TessaryConfig> =
  | TessaryConfig[K]
  | undefined
  | ((current: TessaryConfig[K]) => TessaryConfig[K] | undefined);

// Replaces one key of the record (undefined removes it) as a low-priority
// update. Each change applies to the latest record, so two quick changes
// both land; the returned promise rejects when the file could not be written
// (the record shown is then the file's again).
export async function updateConfig<K extends keyof TessaryConfig>(
  key: K,
  update: ConfigUpdate<K>,
  store: AppStore = appStore,
): Promise<void> {
  const { written } = await applyInOrder(async () => {
    const current = await store.get(TessaryConfigSelector);
    const value =
      typeof update === "function"
        ? (update as (current: TessaryConfig[K]) => TessaryConfig[K] | undefined)(current[key])
        : update;
    const next: TessaryConfig = { ...current };
    if (value === undefined) delete next[key];
    else next[key] = value;
    let pending: Promise<void> = Promise.resolve();
    startTransition(() => {
      pending = store.set(TessaryConfigSelector, next);
    });
    return { written: pending };
  });
  await written;
}
