// Script features the interface relies on that an older engine may lack.
if (!Array.prototype.at) {
  Array.prototype.at = function at<T>(this: T[], index: number): T | undefined {
    const i = Math.trunc(index) || 0;
    return this[i < 0 ? this.length + i : i];
  };
}
if (!Object.hasOwn) {
  Object.hasOwn = (object: object, key: PropertyKey) => Object.prototype.hasOwnProperty.call(object, key);
}
if (typeof screen !== "undefined" && !screen.orientation) {
  Object.defineProperty(screen, "orientation", { value: {}, configurable: true });
}
if (typeof AbortSignal !== "undefined" && !AbortSignal.prototype.throwIfAborted) {
  AbortSignal.prototype.throwIfAborted = function throwIfAborted(this: AbortSignal) {
    if (this.aborted) throw this.reason;
  };
}
// Set difference, for engines without it (the type library here predates it).
type WithDifference = { difference?: (other: { has(item: unknown): boolean }) => Set<unknown> };
const setPrototype = Set.prototype as unknown as WithDifference;
if (!setPrototype.difference) {
  setPrototype.difference = function difference(this: Set<unknown>, other: { has(item: unknown): boolean }) {
    const result = new Set<unknown>();
    for (const item of this) if (!other.has(item)) result.add(item);
    return result;
  };
}
