// What the Games view reads from a core's data.json: the slot that takes
// games, its flags, and where the games go.
export type DataSlot = {
  name?: string;
  required?: boolean;
  parameters?: number | string;
  extensions?: string[];
  filename?: string;
  [key: string]: unknown;
};

export type DataSlotParameters = {
  userReloadable: boolean;
  coreSpecific: boolean;
  nonVolitileFilename: boolean;
  readOnly: boolean;
  instanceJSON: boolean;
  platformIndex: number;
};

// Numbers may be written as text, "0x13" among them.
const readNumber = (value: number | string) => (typeof value === "number" ? value : Number(value.trim()));

export function parseDataSlotParameters(parameters: number | string | undefined): DataSlotParameters {
  if (parameters === undefined || parameters === null) {
    return { userReloadable: false, coreSpecific: true, nonVolitileFilename: false, readOnly: false, instanceJSON: false, platformIndex: 0 };
  }
  const read = readNumber(parameters);
  const bits = Number.isFinite(read) ? read >>> 0 : 0;
  const bit = (n: number) => (bits & (1 << n)) !== 0;
  return {
    userReloadable: bit(0),
    coreSpecific: bit(1),
    nonVolitileFilename: bit(2),
    readOnly: bit(3),
    instanceJSON: bit(4),
    platformIndex: (bit(24) ? 1 : 0) + (bit(23) ? 2 : 0),
  };
}

export const coreFilePath = (coreId: string, file: string) => `Cores/${coreId}/${file}`;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// The data slots of a core's data.json (none when it lists none); a file of
// another shape fails with the place where it breaks.
export function dataSlotsOf(dataJson: unknown, path: string): DataSlot[] {
  const data = isRecord(dataJson) ? dataJson.data : undefined;
  if (!isRecord(data)) throw new Error(`${path} holds no \`data\` record`);
  if (data.data_slots === undefined) return [];
  if (!Array.isArray(data.data_slots) || !data.data_slots.every(isRecord)) throw new Error(`${path}: \`data.data_slots\` is not a list of slots`);
  return data.data_slots as DataSlot[];
}

// The first slot with extensions that is required or named "slot…".
export function gamesSlot(slots: readonly DataSlot[] | undefined): DataSlot | null {
  return (
    (slots ?? []).find(
      (slot) => Array.isArray(slot.extensions) && slot.extensions.length > 0 && (slot.required === true || /^slot/i.test(slot.name ?? "")),
    ) ?? null
  );
}

export function gamesFolder(root: string, platformId: string, coreId: string, parameters: DataSlotParameters): string {
  return `${root}/Assets/${platformId}/${parameters.coreSpecific ? coreId : "common"}`;
}

// Found files less the fixed files (BIOS and the like) that any slot names.
export function gameCount(found: readonly string[], slots: readonly DataSlot[] | undefined): number {
  const fixed = (slots ?? []).map((slot) => slot.filename).filter((name): name is string => !!name);
  return found.filter((path) => !fixed.some((name) => path.endsWith(name))).length;
}

export const extensionsText = (extensions: readonly string[]) => extensions.map((extension) => `.${extension}`).join(", ");

// A cleanable file as shown: without the card root in front.
export function shownCleanablePath(path: string, root: string | null): string {
  if (root && path.startsWith(`${root}/`)) return path.slice(root.length + 1);
  return path;
}
