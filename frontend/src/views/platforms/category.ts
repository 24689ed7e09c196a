// A platform's category as the lists show it; an empty one shows as `uncategorised`.
export function shownCategory(category: string, uncategorised: string): string {
  return category === "" ? uncategorised : category;
}
