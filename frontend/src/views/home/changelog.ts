// The application's change log as the home view shows it: the release
// tool's "Full Changelog" lines and the list dashes before dates dropped,
// HTML images turned into Markdown ones, the file's own title removed.
const FULL_CHANGELOG = /\*\*full changelog\*\*: .*$/gim;
const IMAGE_TAG = /<img\b[^>]*>/gi;
const SRC = /\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i;
const DASH_BEFORE_DATE = /- (?=\d{4}-\d{2}-\d{2})/g;

function markdownImage(tag: string): string {
  const src = SRC.exec(tag);
  return `![](${src ? (src[1] ?? src[2] ?? src[3]) : ""})`;
}

export function prepareChangelog(text: string): string {
  return text
    .replace(FULL_CHANGELOG, "")
    .replace(IMAGE_TAG, markdownImage)
    .replace(DASH_BEFORE_DATE, "")
    .replace("# Changelog", "");
}
