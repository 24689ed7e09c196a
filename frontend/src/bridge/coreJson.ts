// A core's core.json as the views read it, checked where it is read: a file
// that is missing, does not parse or has another shape fails that core alone,
// with the place where it breaks, and offers the file from the core's release.
import { fileExists } from "./commands";
import { CardFileError, JsonFileError, readJSONFile } from "./readJSONFile";
import { errorMessage } from "../support/errorMessage";

// The parts of a core's core.json that the views read; the rest passes through.
export type CoreJson = {
  core: {
    metadata: {
      platform_ids: string[];
      shortname?: string;
      description?: string;
      author?: string;
      version?: string;
      url?: string;
      date_release?: string;
    };
    framework?: Record<string, unknown>;
    [key: string]: unknown;
  };
  [key: string]: unknown;
};

const TEXT_FIELDS = ["shortname", "description", "author", "version", "url", "date_release"] as const;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// The native side refuses a core without a platform as well.
export function coreJsonOf(value: unknown, path: string): CoreJson {
  const core = isRecord(value) ? value.core : undefined;
  const metadata = isRecord(core) ? core.metadata : undefined;
  if (!isRecord(metadata)) throw new CardFileError(path, `${path} holds no \`core.metadata\` record`);
  const ids = metadata.platform_ids;
  if (!Array.isArray(ids) || ids.length === 0 || !ids.every((id) => typeof id === "string" && id !== "")) {
    throw new CardFileError(path, `${path}: \`core.metadata.platform_ids\` is not a list of platform ids`);
  }
  const wrong = TEXT_FIELDS.find((key) => metadata[key] !== undefined && typeof metadata[key] !== "string");
  if (wrong) throw new CardFileError(path, `${path}: \`core.metadata.${wrong}\` is not text`);
  return value as CoreJson;
}

// A failed read keeps the native text; a missing file also gets the repair,
// as every release of a core holds its core.json.
export async function readCoreJson(path: string): Promise<CoreJson> {
  let value: unknown;
  try {
    value = await readJSONFile(path);
  } catch (error) {
    if (error instanceof JsonFileError) throw error;
    const present = await fileExists(path).catch(() => true);
    throw present ? error : new CardFileError(path, errorMessage(error));
  }
  return coreJsonOf(value, path);
}
