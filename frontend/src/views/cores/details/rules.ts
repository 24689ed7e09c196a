// Small rules of the core page: the firmware it needs, links it may open,
// the encyclopaedia search of a platform and the sponsor addresses.

// The first two parts as whole numbers; a part that is not one counts as 0.
function majorMinor(version: string) {
  const [major, minor] = version.split(".").map((part) => Number.parseInt(part, 10) || 0);
  return { major: major ?? 0, minor: minor ?? 0 };
}

// Whether the card's firmware is older than the core's `version_required`.
export function firmwareTooLow(required: string | undefined, firmware: string): boolean {
  if (!required) return false;
  const need = majorMinor(required);
  const have = majorMinor(firmware);
  return !(have.major > need.major || (have.major === need.major && have.minor >= need.minor));
}

// Names that mean something else on their own in the encyclopaedia.
const AMBIGUOUS_NAMES = ["Asteroids", "Genesis", "Dominos", "Green Beret", "Lynx"];

export function encyclopaediaSearch(name: string, manufacturer: string): string {
  const term = AMBIGUOUS_NAMES.includes(name) ? `${manufacturer} ${name}` : name;
  return `https://en.wikipedia.org/wiki/Special:Search?search=${encodeURIComponent(term)}`;
}

// Every value of the repository's funding record: a text or a list of texts per key.
export function sponsorValues(funding: unknown): string[] {
  if (!funding || typeof funding !== "object" || Array.isArray(funding)) return [];
  const values: string[] = [];
  for (const value of Object.values(funding as Record<string, unknown>)) {
    for (const item of Array.isArray(value) ? value : [value]) if (typeof item === "string" && item) values.push(item);
  }
  return values;
}
