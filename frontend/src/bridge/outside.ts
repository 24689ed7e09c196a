// Reads of the outside services the page talks to itself (the core
// inventory, its report), through the native fetch service.
import { errorMessage } from "../support/errorMessage";
import { fetchOutside, type OutsideResponse } from "./services";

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
  let response: OutsideResponse;
  try {
    response = await fetchOutside(url.href);
  } catch (error) {
    throw new OutsideReadError(url, errorMessage(error));
  }
  if (response.status < 200 || response.status > 299) throw new OutsideReadError(url, `answered ${response.status}`);
  try {
    return JSON.parse(new TextDecoder().decode(response.body)) as T;
  } catch (error) {
    throw new OutsideReadError(url, `not JSON (${errorMessage(error)})`);
  }
}
