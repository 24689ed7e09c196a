// Reads of the outside services the page talks to itself (the core
// inventory, its report, releases). One place, so the way out can change
// without touching the readers.
import { errorMessage } from "../support/errorMessage";

export class OutsideReadError extends Error {
  constructor(url: URL, detail: string) {
    super(`${url.origin}${url.pathname}: ${detail}`);
    this.name = "OutsideReadError";
  }
}

// A base URL and a path, with the query that defeats caches on the way.
export function cacheBustedUrl(base: string, path: string, now = Date.now()): URL {
  const url = new URL(path, `${base}/`);
  url.searchParams.set("cache_bust", String(now));
  return url;
}

export async function getOutsideJson<T>(url: URL): Promise<T> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new OutsideReadError(url, errorMessage(error));
  }
  if (!response.ok) throw new OutsideReadError(url, `answered ${response.status}`);
  const text = await response.text();
  try {
    return JSON.parse(text) as T;
  } catch (error) {
    throw new OutsideReadError(url, `not JSON (${errorMessage(error)})`);
  }
}
