// Settings of this computer: one JSON file per setting in the application's
// local data folder, written only once a setting is changed. The two
// secrets live in the system's credential store and never in a file.
import { atom, type WritableAtom } from "jotai";
import { parseJsonText } from "../bridge/jsonText";
import {
  deleteSecret,
  localFileExists,
  log,
  LogLevel,
  readLocalTextFile,
  readSecret,
  writeLocalTextFile,
  writeSecret,
} from "../bridge/services";
import { errorMessage } from "../support/errorMessage";
import { serialQueue } from "./serialQueue";

// How a setting's value holds its secret member.
type SecretPart<T> = {
  take: (value: T) => string | null;
  put: (value: T, secret: string | null) => T;
  // What the settings file keeps of the value; undefined: no file at all.
  fileValue: (value: T) => unknown;
  // The secret as an older version kept it in the plain file.
  fromOldFile: (file: unknown) => string | null;
};

type SettingOptions<T> = { secret?: SecretPart<T>; normalise?: (value: T) => T };
export type SettingUpdate<T> = T | ((current: T) => T | Promise<T>);
export type LocalSetting<T> = WritableAtom<T | Promise<T>, [SettingUpdate<T>], Promise<void>>;

const fileName = (name: string) => `${name}.json`;
const asText = (value: unknown) => JSON.stringify(value, null, 2);

async function readFileValue(name: string, secret: boolean): Promise<unknown> {
  if (!(await localFileExists(fileName(name)))) return undefined;
  const text = await readLocalTextFile(fileName(name));
  try {
    return parseJsonText(text);
  } catch (error) {
    const why = errorMessage(error);
    // A secret's old file may still hold the secret: its text stays out of the log.
    const message = secret
      ? `Error Reading Config File ${name}, ${why}`
      : `Error Reading Config File ${name}, ${why} \n "${text}"`;
    void log(LogLevel.Warn, message).catch(() => undefined);
    return undefined;
  }
}

async function storedSecret(name: string): Promise<string | null> {
  try {
    return await readSecret(name);
  } catch (error) {
    void log(LogLevel.Warn, `The credential store could not be read for ${name}: ${String(error)}`).catch(() => undefined);
    return null;
  }
}

async function readSetting<T>(name: string, defaultValue: T, secret?: SecretPart<T>): Promise<T> {
  const file = await readFileValue(name, secret !== undefined);
  const value = file === undefined ? defaultValue : (file as T);
  if (!secret) return value;
  const kept = await storedSecret(name);
  const old = file === undefined ? null : secret.fromOldFile(file);
  if (old !== null) {
    // An older version kept the secret in the plain file: move it to the
    // store (unless the store has one already) and rewrite the file without it.
    if (kept === null) await writeSecret(name, old);
    const merged = secret.put(value, kept ?? old);
    await writeLocalTextFile(fileName(name), asText(secret.fileValue(merged) ?? {}));
    return merged;
  }
  return secret.put(value, kept ?? secret.take(defaultValue));
}

async function writeSetting<T>(name: string, value: T, secret?: SecretPart<T>): Promise<void> {
  if (secret) {
    const hidden = secret.take(value);
    if (hidden) await writeSecret(name, hidden);
    else await deleteSecret(name);
  }
  const fileValue = secret ? secret.fileValue(value) : value;
  if (fileValue !== undefined) await writeLocalTextFile(fileName(name), asText(fileValue));
}

// A setting's readable and writable value. Writing takes a value or a
// function of the current one; memory changes at once, then the file is
// written (in order, so the last write wins). A failed write rejects and
// the value stays in memory.
export function localSetting<T>(name: string, defaultValue: T, options: SettingOptions<T> = {}): LocalSetting<T> {
  const held = atom<{ value: T } | null>(null);
  const stored = atom(() => readSetting(name, defaultValue, options.secret));
  const applyInOrder = serialQueue();
  const writeInOrder = serialQueue();
  const normalise = options.normalise ?? ((value: T) => value);

  const setting: LocalSetting<T> = atom(
    (get) => {
      const value = get(held);
      return value ? value.value : get(stored);
    },
    async (get, set, update) => {
      let next: T;
      if (typeof update === "function") {
        next = await applyInOrder(async () => {
          const computed = normalise(await (update as (current: T) => T | Promise<T>)(await get(setting)));
          set(held, { value: computed });
          return computed;
        });
      } else {
        // A plain value lands at once, so a text field bound to it keeps its caret.
        next = normalise(update);
        set(held, { value: next });
      }
      await writeInOrder(() => writeSetting(name, next, options.secret));
    },
  );
  setting.debugLabel = name;
  return setting;
}

export type ReconnectWhenOpened = { enable: boolean; path: string };
export type MisterCredentials = { host: string; user: string; password: string };
export type MisterSaveJoin = { pocket: string; mister: string };
export type UpdateFilterOptions = {
  authorFilters: string[];
  aiNessFilter: number;
  categoryFilters: string[];
  otherFilters: ("analogizer" | "update" | "install")[];
};

export const DEFAULT_MISTER_SAVE_MAPPING: MisterSaveJoin[] = [
  ["gb", "GAMEBOY"],
  ["gbc", "GAMEBOY"],
  ["gba", "GBA"],
  ["gg", "SMS"],
  ["sms", "SMS"],
  ["pce", "TGFX16"],
  ["pcecd", "TGFX16"],
  ["sg1000", "SG1000"],
  ["arduboy", "Arduboy"],
  ["genesis", "Genesis"],
  ["genesis", "MegaDrive"],
  ["ng", "NEOGEO"],
  ["nes", "NES"],
  ["snes", "SNES"],
  ["supervision", "SuperVision"],
  ["poke_mini", "PokemonMini"],
  ["wonderswan", "WonderSwan"],
  ["gamete", "Gamate"],
].map(([pocket, mister]) => ({ pocket, mister }));

const secretMember = (file: unknown, key: string): string | null => {
  const value = typeof file === "object" && file !== null ? (file as Record<string, unknown>)[key] : null;
  return typeof value === "string" && value !== "" ? value : null;
};

export const reconnectWhenOpenedSetting = localSetting<ReconnectWhenOpened>("reconnect_when_opened", {
  enable: false,
  path: "",
});
// Null until the model has measured a level: where it then starts depends on the renderer.
export const perfLevelSetting = localSetting<number | null>("perf_level", null);
export const onlyUseEnglishSetting = localSetting<{ value: boolean }>("only-use-english", { value: false });
export const turboDownloadsSetting = localSetting<{ enabled: boolean }>("turbo-downloads", { enabled: false });
// Repository owners whose name starts with this publish their cores as
// prereleases only; empty names nobody.
export const prereleaseOwnerPrefixSetting = localSetting<{ value: string }>("prerelease-owner-prefix", { value: "" });
export const keepPlatformDataSetting = localSetting<{ enabled: boolean }>("keep-platform-data", { enabled: true });

// The token goes to the credential store only; an empty field means no token.
export const githubTokenSetting = localSetting<{ value: string | null }>(
  "github-token-atom",
  { value: null },
  {
    normalise: ({ value }) => ({ value: value?.trim() || null }),
    secret: {
      take: ({ value }) => value,
      put: (_, secret) => ({ value: secret }),
      fileValue: () => undefined,
      fromOldFile: (file) => secretMember(file, "value"),
    },
  },
);

// Host and user stay in the file; the password goes to the credential store.
export const misterCredsSetting = localSetting<MisterCredentials>(
  "mister_creds",
  { host: "", user: "root", password: "" },
  {
    secret: {
      take: ({ password }) => password || null,
      put: (value, secret) => ({ ...value, password: secret ?? "" }),
      fileValue: ({ password: _password, ...rest }) => rest,
      fromOldFile: (file) => secretMember(file, "password"),
    },
  },
);

export const misterSaveMappingSetting = localSetting<MisterSaveJoin[]>("mister_save_mapping", DEFAULT_MISTER_SAVE_MAPPING);
export const updateFilterOptionsSetting = localSetting<UpdateFilterOptions>("update_filter_options", {
  authorFilters: [],
  aiNessFilter: 1,
  categoryFilters: [],
  otherFilters: ["analogizer"],
});

// Headers for requests to GitHub's interface: a bearer token when one is stored.
export const githubHeadersSelector = atom(async (get): Promise<Record<string, string>> => {
  const { value } = await get(githubTokenSetting);
  return value ? { Authorization: `Bearer ${value}` } : {};
});
