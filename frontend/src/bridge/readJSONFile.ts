import { readTextFile } from "./commands";
import { JsonSyntaxError, parseJsonText } from "./jsonText";

// The cause the error boundary looks for to offer its repair.
export type JsonErrorCause = { repairable: true; type: "json_error"; path: string };

export class JsonFileError extends Error {
  declare cause: JsonErrorCause;
  constructor(path: string, parserMessage: string) {
    super(`Failed to parse JSON file ${path}: ${parserMessage}`, {
      cause: { repairable: true, type: "json_error", path } satisfies JsonErrorCause,
    });
    this.name = "JsonFileError";
  }
}

// A card file that parses but is not the record it must be, or is missing
// where a core's release holds it: repaired from the release as a broken one is.
export class CardFileError extends Error {
  declare cause: JsonErrorCause;
  constructor(path: string, message: string) {
    super(message, { cause: { repairable: true, type: "json_error", path } satisfies JsonErrorCause });
    this.name = "CardFileError";
  }
}

// A card file read as JSON. A failed read rejects with the native text as it came.
export async function readJSONFile<T = unknown>(path: string): Promise<T> {
  const text = await readTextFile(path);
  try {
    return parseJsonText(text) as T;
  } catch (error) {
    if (error instanceof JsonSyntaxError) throw new JsonFileError(path, error.message);
    throw error;
  }
}
