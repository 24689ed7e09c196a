// Rules for the settings files that older versions and users write. A value
// that breaks its rule gives a reason instead of passing on to throw inside
// a view; the readers then fall back key by key. Reasons name the kind of
// value found, never the value: a settings file may sit beside a secret.

export type Verdict<T> = { ok: true; value: T; notes: string[] } | { ok: false; why: string };
export type Rule<T> = ((value: unknown) => Verdict<T>) & { optional?: true };
// A rule per key of a record (an optional rule for a key the file may leave
// out); keys of the record without one are kept as they are.
export type Fields<T> = { [K in keyof T]-?: Rule<T[K]> | Rule<T[K] | undefined> };

const pass = <T>(value: T, notes: string[] = []): Verdict<T> => ({ ok: true, value, notes });
const fail = (why: string): Verdict<never> => ({ ok: false, why });

function kind(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  if (typeof value === "string") return "text";
  if (typeof value === "object") return "an object";
  return `a ${typeof value}`;
}

const expected = (what: string, value: unknown) => fail(`expected ${what}, found ${kind(value)}`);

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const text: Rule<string> = (value) => (typeof value === "string" ? pass(value) : expected("text", value));
export const boolean: Rule<boolean> = (value) => (typeof value === "boolean" ? pass(value) : expected("true or false", value));
export const number: Rule<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) ? pass(value) : expected("a number", value);

export const wholeNumber =
  (min: number, max: number): Rule<number> =>
  (value) =>
    Number.isInteger(value) && (value as number) >= min && (value as number) <= max
      ? pass(value as number)
      : expected(`a whole number from ${min} to ${max}`, value);

// A value whose reader judges it itself, kept as it is.
export const judgedByReader =
  <T>(): Rule<T> =>
  (value) =>
    pass(value as T);

export const nullable =
  <T>(rule: Rule<T>): Rule<T | null> =>
  (value) =>
    value === null ? pass(null) : rule(value);

export const oneOf =
  <const V extends readonly string[]>(...values: V): Rule<V[number]> =>
  (value) =>
    typeof value === "string" && values.includes(value) ? pass(value as V[number]) : expected(`one of ${values.join(", ")}`, value);

// A key a record may leave out: absent stays absent.
export function optional<T>(rule: Rule<T>): Rule<T | undefined> {
  const check: Rule<T | undefined> = (value) => (value === undefined ? pass(undefined) : rule(value));
  check.optional = true;
  return check;
}

// One bad item does not cost the others: it is left out, with a note.
export const listOf =
  <T>(rule: Rule<T>): Rule<T[]> =>
  (value) => {
    if (!Array.isArray(value)) return expected("a list", value);
    const items: T[] = [];
    const notes: string[] = [];
    value.forEach((item, index) => {
      const verdict = rule(item);
      if (!verdict.ok) {
        notes.push(`item ${index + 1} left out, ${verdict.why}`);
        return;
      }
      items.push(verdict.value);
      notes.push(...verdict.notes.map((note) => `item ${index + 1}: ${note}`));
    });
    return pass(items, notes);
  };

// A record inside a list or another record: whole, or not at all (a list in
// it may lose items).
export const recordOf =
  <T extends object>(fields: Fields<T>): Rule<T> =>
  (value) => {
    if (!isRecord(value)) return expected("an object", value);
    const record: Record<string, unknown> = { ...value };
    const notes: string[] = [];
    for (const [key, rule] of Object.entries(fields) as [string, Rule<unknown>][]) {
      if (value[key] === undefined && !rule.optional) return fail(`\`${key}\` is missing`);
      const verdict = rule(value[key]);
      if (!verdict.ok) return fail(`\`${key}\`: ${verdict.why}`);
      if (verdict.value !== undefined) record[key] = verdict.value;
      notes.push(...verdict.notes.map((note) => `\`${key}\`: ${note}`));
    }
    return pass(record as T, notes);
  };

export type Reading<T> = { value: T; problems: string[] };

// A record read key by key: a key that keeps its rule is taken, a missing or
// broken one takes its default (an optional one is left out), each with a
// reason. Keys without a rule, unknown to this version, are kept.
export function readFields<T extends object>(file: unknown, defaults: T, fields: Fields<T>): Reading<T> {
  if (!isRecord(file)) return { value: defaults, problems: [`expected an object, found ${kind(file)}, defaults used`] };
  const value: Record<string, unknown> = { ...file };
  const problems: string[] = [];
  for (const [key, rule] of Object.entries(fields) as [string, Rule<unknown>][]) {
    const fallback = (defaults as Record<string, unknown>)[key];
    const given = file[key];
    const outcome = fallback === undefined ? "left out" : "default used";
    if (given === undefined) {
      if (rule.optional) continue;
      problems.push(`\`${key}\` is missing, ${outcome}`);
    } else {
      const verdict = rule(given);
      if (verdict.ok) {
        value[key] = verdict.value;
        problems.push(...verdict.notes.map((note) => `\`${key}\`: ${note}`));
        continue;
      }
      problems.push(`\`${key}\`: ${verdict.why}, ${outcome}`);
    }
    if (fallback === undefined) delete value[key];
    else value[key] = fallback;
  }
  return { value: value as T, problems };
}

export type SettingRule<T> = Rule<T> | (T extends object ? Fields<T> : never);

// A whole setting: a record key by key, any other value whole.
export function readSettingValue<T>(file: unknown, defaults: T, rule: SettingRule<T>): Reading<T> {
  if (typeof rule !== "function") return readFields(file, defaults as T & object, rule as Fields<T & object>);
  const verdict = rule(file);
  return verdict.ok ? { value: verdict.value, problems: verdict.notes } : { value: defaults, problems: [`${verdict.why}, default used`] };
}
