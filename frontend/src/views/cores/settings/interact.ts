// A core's interact variables and the values the card keeps for them:
// what each control shows and what a change stores. No React here.

export type InteractOption = { name?: string; value?: unknown; [key: string]: unknown };

export type InteractVariable = {
  id: unknown;
  name?: string;
  type: string;
  persist?: boolean;
  defaultval?: unknown;
  options?: InteractOption[];
  graphical?: { min?: number; max?: number; [key: string]: unknown };
  group?: unknown;
  [key: string]: unknown;
};

export type InteractFile = { interact?: { variables?: InteractVariable[]; [key: string]: unknown }; [key: string]: unknown };

export type PersistedValue = { id: unknown; type: string; val: unknown };

export type PersistFile = {
  interact_persist: { magic: string; variables: PersistedValue[]; [key: string]: unknown };
  [key: string]: unknown;
};

export const PERSIST_MAGIC = "APF_VER_1";

export const emptyPersistFile = (): PersistFile => ({ interact_persist: { magic: PERSIST_MAGIC, variables: [] } });

// A file read from the card, with a missing or broken member made empty.
export function asPersistFile(raw: unknown): PersistFile {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return emptyPersistFile();
  const file = raw as Record<string, unknown>;
  const inner = file.interact_persist;
  if (typeof inner !== "object" || inner === null || Array.isArray(inner)) return { ...file, ...emptyPersistFile() };
  return file as PersistFile;
}

export const interactVariables = (file: InteractFile | null): InteractVariable[] =>
  Array.isArray(file?.interact?.variables) ? file.interact.variables : [];

export const persistedValues = (file: PersistFile): PersistedValue[] =>
  Array.isArray(file.interact_persist?.variables) ? file.interact_persist.variables : [];

// Ids and groups come as numbers or as hex texts; 16 and "0x10" are one id.
function idNumber(id: unknown): unknown {
  if (typeof id === "string" && /^0x[0-9a-f]+$/i.test(id)) return parseInt(id, 16);
  return id;
}
export const sameId = (a: unknown, b: unknown) => idNumber(a) === idNumber(b);

export function currentValue(variable: InteractVariable, persisted: readonly PersistedValue[]): unknown {
  const stored = persisted.find((entry) => sameId(entry.id, variable.id));
  return stored ? stored.val : variable.defaultval;
}

// A slider's text value is four hex digits of a signed 16-bit number.
export function readSigned16(text: string): number {
  const bits = (parseInt(text.replace(/^0x/i, ""), 16) || 0) & 0xffff;
  return bits >= 0x8000 ? bits - 0x10000 : bits;
}

export function sliderNumber(value: unknown): number {
  if (typeof value === "string") return readSigned16(value);
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// A slider whose value was text stays text: "0x" and four hex digits.
export function sliderStoredValue(number: number, current: unknown): number | string {
  if (typeof current !== "string") return number;
  return "0x" + (number & 0xffff).toString(16).padStart(4, "0");
}

function withValue(file: PersistFile, variable: InteractVariable, val: unknown): PersistFile {
  const others = persistedValues(file).filter((entry) => !sameId(entry.id, variable.id));
  return {
    ...file,
    interact_persist: { ...file.interact_persist, variables: [...others, { id: variable.id, type: variable.type, val }] },
  };
}

// Only a variable the core persists is stored; its entry moves to the end.
export function storeValue(file: PersistFile, variable: InteractVariable, val: unknown): PersistFile {
  return variable.persist === true ? withValue(file, variable, val) : file;
}

export function chooseListOption(file: PersistFile, variable: InteractVariable, index: number): PersistFile {
  return storeValue(file, variable, index);
}

export function setChecked(file: PersistFile, variable: InteractVariable, checked: boolean): PersistFile {
  return storeValue(file, variable, checked ? 1 : 0);
}

export function setSlider(file: PersistFile, variable: InteractVariable, number: number): PersistFile {
  return storeValue(file, variable, sliderStoredValue(number, currentValue(variable, persistedValues(file))));
}

// 1 for the chosen one, 0 for the group's others that are stored. One that
// is not stored but defaults to on is stored as 0 too, or the core would
// start with two choices of one group.
export function chooseRadio(file: PersistFile, variables: readonly InteractVariable[], chosen: InteractVariable): PersistFile {
  if (chosen.type !== "radio") throw new Error("not a radio button");
  let next = storeValue(file, chosen, 1);
  const stored = persistedValues(file);
  for (const other of variables) {
    if (other === chosen || other.type !== "radio" || !sameId(other.group, chosen.group)) continue;
    const isStored = stored.some((entry) => sameId(entry.id, other.id));
    if (isStored || Number(currentValue(other, stored)) !== 0) next = storeValue(next, other, 0);
  }
  return next;
}

export function resetAll(file: PersistFile): PersistFile {
  return { ...file, interact_persist: { ...file.interact_persist, variables: [] } };
}

// A preset as the folder listing gives it ("/name.json"), without the separator.
export const presetName = (listed: string) => listed.replace(/^[/\\]+/, "");

// Where the card keeps the values: the core's own definition, or a preset's
// by its listed name.
export function persistFilePath(coreId: string, preset: string | null): string {
  const name = preset === null ? "_core/interact_persist.json" : presetName(preset);
  return `Settings/${coreId}/Interact/${name}`;
}

export const cardJsonText = (value: unknown) => JSON.stringify(value, null, 2);
