// Settings of this computer: one JSON file per setting in the application's
// local data folder, written only once a setting is changed. The two
// secrets live in the system's credential store and never in a file; an
// older version's plain copy moves there as soon as a store takes it.
import { atom, type Atom, type WritableAtom } from "jotai";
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
import {
  boolean,
  listOf,
  nullable,
  number,
  oneOf,
  optional,
  readSettingValue,
  recordOf,
  text,
  wholeNumber,
  type SettingRule,
} from "./settingRules";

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

// An older version's copy of a secret that is still in the plain settings
// file because no credential store could take it: whether there is one,
// and the action that removes it from the file (the value stays for this run).
export type PlainSecretCopy = {
  present: Atom<Promise<boolean>>;
  remove: WritableAtom<null, [], Promise<void>>;
};

type ReadSetting<T> = { value: T; plainCopy: boolean };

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

// Files are written by older versions and by users: what breaks the
// setting's rule takes its default, key by key, and the file stays as it is.
function checkedValue<T>(name: string, file: unknown, defaultValue: T, rule: SettingRule<T>): T {
  const { value, problems } = readSettingValue(file, defaultValue, rule);
  if (problems.length > 0) {
    const message = `Config File ${name}: ${problems.join("; ")}`;
    void log(LogLevel.Warn, message).catch(() => undefined);
  }
  return value;
}

async function readSetting<T>(
  name: string,
  defaultValue: T,
  rule: SettingRule<T>,
  secret?: SecretPart<T>,
): Promise<ReadSetting<T>> {
  const file = await readFileValue(name, secret !== undefined);
  const value = file === undefined ? defaultValue : checkedValue(name, file, defaultValue, rule);
  if (!secret) return { value, plainCopy: false };
  const kept = await storedSecret(name);
  const old = file === undefined ? null : secret.fromOldFile(file);
  if (old !== null) {
    // An older version kept the secret in the plain file: move it to the
    // store (unless the store has one already) and rewrite the file without it.
    if (kept === null) {
      try {
        await writeSecret(name, old);
      } catch (error) {
        // No store takes it: the old value serves this run, and the file
        // keeps it until a store does or the user removes it.
        void log(LogLevel.Warn, `The secret of ${name} stays in its plain file: ${String(error)}`).catch(() => undefined);
        return { value: secret.put(value, old), plainCopy: true };
      }
    }
    const merged = secret.put(value, kept ?? old);
    await writeLocalTextFile(fileName(name), asText(secret.fileValue(merged) ?? {}));
    return { value: merged, plainCopy: false };
  }
  return { value: secret.put(value, kept ?? secret.take(defaultValue)), plainCopy: false };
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
// written (in order, so the last write wins). A failed write rejects, and
// the value shown is the file's again unless a later change is on its way;
// a secret stays in memory for the run (there may be no store to take it).
export function localSetting<T>(
  name: string,
  defaultValue: T,
  rule: SettingRule<T>,
  options: SettingOptions<T> = {},
): LocalSetting<T> {
  return settingAtoms(name, defaultValue, rule, options).setting;
}

// A setting with a secret member, and the plain copy an older version may have left.
export function secretSetting<T>(
  name: string,
  defaultValue: T,
  rule: SettingRule<T>,
  options: SettingOptions<T> & { secret: SecretPart<T> },
): { setting: LocalSetting<T>; plainCopy: PlainSecretCopy } {
  return settingAtoms(name, defaultValue, rule, options);
}

function settingAtoms<T>(name: string, defaultValue: T, rule: SettingRule<T>, options: SettingOptions<T>) {
  const held = atom<{ value: T } | null>(null);
  const stored = atom(() => readSetting(name, defaultValue, rule, options.secret));
  // What the file holds since this run last wrote it; null: what was read.
  const landed = atom<{ value: T } | null>(null);
  const plainCopyGone = atom(false);
  const applyInOrder = serialQueue();
  const writeInOrder = serialQueue();
  const normalise = options.normalise ?? ((value: T) => value);

  const present = atom(async (get) => !get(plainCopyGone) && (await get(stored)).plainCopy);
  // The file as it would be without the secret.
  const rewriteWithoutSecret = async (value: T) =>
    writeLocalTextFile(fileName(name), asText(options.secret?.fileValue(value) ?? {}));

  const setting: LocalSetting<T> = atom(
    (get) => {
      const value = get(held);
      return value ? value.value : get(stored).then((read) => read.value);
    },
    async (get, set, update) => {
      let shown: { value: T };
      if (typeof update === "function") {
        shown = await applyInOrder(async () => {
          const computed = { value: normalise(await (update as (current: T) => T | Promise<T>)(await get(setting))) };
          set(held, computed);
          return computed;
        });
      } else {
        // A plain value lands at once, so a text field bound to it keeps its caret.
        shown = { value: normalise(update) };
        set(held, shown);
      }
      await writeInOrder(async () => {
        try {
          await writeSetting(name, shown.value, options.secret);
        } catch (error) {
          if (!options.secret && get(held) === shown) set(held, get(landed));
          throw error;
        }
        set(landed, shown);
        // The store took the secret: the plain copy goes as well.
        if (await get(present)) {
          await rewriteWithoutSecret(shown.value);
          set(plainCopyGone, true);
        }
      });
    },
  );
  setting.debugLabel = name;

  const remove = atom(null, async (get, set) => {
    await writeInOrder(async () => {
      await rewriteWithoutSecret(await get(setting));
      set(plainCopyGone, true);
    });
  });
  return { setting, plainCopy: { present, remove } };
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

export const reconnectWhenOpenedSetting = localSetting<ReconnectWhenOpened>(
  "reconnect_when_opened",
  { enable: false, path: "" },
  { enable: boolean, path: text },
);
// Null until the model has measured a level: where it then starts depends on the renderer.
export const perfLevelSetting = localSetting<number | null>("perf_level", null, nullable(wholeNumber(0, 3)));
export const onlyUseEnglishSetting = localSetting<{ value: boolean }>("only-use-english", { value: false }, { value: boolean });
export const turboDownloadsSetting = localSetting<{ enabled: boolean }>("turbo-downloads", { enabled: false }, { enabled: boolean });
// Repository owners whose name starts with this publish their cores as
// prereleases only; empty names nobody.
export const prereleaseOwnerPrefixSetting = localSetting<{ value: string }>(
  "prerelease-owner-prefix",
  { value: "" },
  { value: text },
);
export const keepPlatformDataSetting = localSetting<{ enabled: boolean }>("keep-platform-data", { enabled: true }, { enabled: boolean });

// The token goes to the credential store only; an empty field means no token.
const githubToken = secretSetting<{ value: string | null }>(
  "github-token-atom",
  { value: null },
  // The file holds no token; an older one may (`fromOldFile` takes it).
  { value: optional(nullable(text)) },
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
export const githubTokenSetting = githubToken.setting;
export const githubTokenPlainCopy = githubToken.plainCopy;

// Host and user stay in the file; the password goes to the credential store.
const misterCreds = secretSetting<MisterCredentials>(
  "mister_creds",
  { host: "", user: "root", password: "" },
  { host: text, user: text, password: optional(text) },
  {
    secret: {
      take: ({ password }) => password || null,
      put: (value, secret) => ({ ...value, password: secret ?? "" }),
      fileValue: ({ password: _password, ...rest }) => rest,
      fromOldFile: (file) => secretMember(file, "password"),
    },
  },
);
export const misterCredsSetting = misterCreds.setting;
export const misterPasswordPlainCopy = misterCreds.plainCopy;

export const misterSaveMappingSetting = localSetting<MisterSaveJoin[]>(
  "mister_save_mapping",
  DEFAULT_MISTER_SAVE_MAPPING,
  listOf(recordOf({ pocket: text, mister: text })),
);
export const updateFilterOptionsSetting = localSetting<UpdateFilterOptions>(
  "update_filter_options",
  { authorFilters: [], aiNessFilter: 1, categoryFilters: [], otherFilters: ["analogizer"] },
  {
    authorFilters: listOf(text),
    aiNessFilter: number,
    categoryFilters: listOf(text),
    otherFilters: listOf(oneOf("analogizer", "update", "install")),
  },
);

// Headers for requests to GitHub's interface: a bearer token when one is stored.
export const githubHeadersSelector = atom(async (get): Promise<Record<string, string>> => {
  const { value } = await get(githubTokenSetting);
  return value ? { Authorization: `Bearer ${value}` } : {};
});
