// The framework's services that the page calls besides the application's own
// commands: one thin typed wrapper each, so their wire form lives in this
// file only. Only the windows "main" and "plugin-*" showing our own pages may
// call them; a refusal rejects with "Command plugin:x|y not allowed by ACL", a
// command that no service implements with "Command plugin:x|y not found".
import { invoke, listen, type UnlistenFn } from "./native";

// The application.
export const appVersion = () => invoke<string>("plugin:app|version");

// Whether only a software GL renderer draws the page's 3D scenes.
export const rendersInSoftware = () => invoke<boolean>("plugin:graphics|renders_in_software");

// The system locale, such as "en-GB", or null when there is none.
export const systemLocale = () => invoke<string | null>("plugin:locale|get_locale");

// Logging into the application's log.
export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

// The caller's place, taken from the call stack (the frame above log()).
function callerLocation(): string {
  const frames = new Error().stack?.split("\n") ?? [];
  return frames[3]?.trim() ?? "";
}

export function log(level: LogLevel, message: string): Promise<void> {
  return invoke<void>("plugin:log|log", { level, message, location: callerLocation() });
}

// Folder kinds, by number, for the fs service's `options.baseDir` and the
// path service's `directory`.
export enum BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
}

// Small files in the application's local data folder.
const localData = { baseDir: BaseDirectory.AppLocalData };

export const localFileExists = (name: string) => invoke<boolean>("plugin:fs|exists", { path: name, options: localData });
export const readLocalTextFile = (name: string) =>
  invoke<string>("plugin:fs|read_text_file", { path: name, options: localData });
export const writeLocalTextFile = (name: string, text: string) =>
  invoke<void>("plugin:fs|write_text_file", { path: name, data: text, options: localData });
// A file the user has just picked in a dialog, by its absolute path.
export async function readPickedFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke<unknown>("plugin:fs|read_file", { path });
  return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes as ArrayLike<number>);
}

// The operating system's credential store, for the two secrets.
export const readSecret = (name: string) => invoke<string | null>("plugin:credentials|get", { name });
export const writeSecret = (name: string, secret: string) =>
  invoke<void>("plugin:credentials|set", { name, secret });
export const deleteSecret = (name: string) => invoke<void>("plugin:credentials|delete", { name });

// Folders of the application and the user.
export const resolveDirectory = (directory: BaseDirectory) =>
  invoke<string>("plugin:path|resolve_directory", { directory });

// Dialogs.
export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialog = { title?: string; directory?: boolean; defaultPath?: string; filters?: DialogFilter[] };
export const pickPath = (options: OpenDialog) =>
  invoke<string | null>("plugin:dialog|open", { options: { ...options, multiple: false } });
export const pickSavePath = (options: Omit<OpenDialog, "directory">) =>
  invoke<string | null>("plugin:dialog|save", { options });

export type MessageKind = "info" | "warning" | "error";
type MessageOptions = { title?: string; kind?: MessageKind; okButtonLabel?: string; cancelButtonLabel?: string };
// The label of the button pressed; closing the box counts as the last button.
const message = (text: string, buttons: "YesNo" | "OkCancel" | "Ok", options: MessageOptions) =>
  invoke<string>("plugin:dialog|message", { message: text, buttons, ...options });
// True when the user answered Yes; false also for a dismissed dialog.
export const askYesNo = async (text: string, options: MessageOptions = {}) =>
  (await message(text, "YesNo", options)) === "Yes";
// True when the user pressed Ok (or the label given for it).
export const confirmOkCancel = async (text: string, options: MessageOptions = {}) =>
  (await message(text, "OkCancel", options)) === (options.okButtonLabel ?? "Ok");
export async function notify(text: string, options: MessageOptions = {}): Promise<void> {
  await message(text, "Ok", options);
}

// Other programs: the file manager for a path, the browser (or mail, phone) for an address.
export const openPath = (path: string) => invoke<void>("plugin:opener|open_path", { path });
export const shellOpen = (address: string) => invoke<void>("plugin:shell|open", { path: address });

export const writeClipboardText = (text: string) => invoke<void>("plugin:clipboard-manager|write_text", { text });

// The window's size, position and flags.
export const WINDOW_STATE_ALL = 63;
export const restoreWindowState = (label: string) =>
  invoke<void>("plugin:window-state|restore_state", { label, flags: WINDOW_STATE_ALL });
export const saveWindowState = () => invoke<void>("plugin:window-state|save_window_state", { flags: WINDOW_STATE_ALL });

// Where the outside services are that the page reads itself (base URLs, no trailing "/").
export type PageHosts = {
  inventory: string;
  archive: string;
  firmware: string;
  news_feed: string;
  code_hosting: string;
  code_hosting_api: string;
  code_hosting_raw: string;
  release_assets: string;
  maker_pages: string;
};
export const pageHosts = () => invoke<PageHosts>("plugin:hosts|get");

// Requests to the outside services the page reads itself go through the
// native side: only their https origins (the host settings) are reachable,
// and our own origin never depends on a host's CORS headers. Aborting the
// signal cancels the request and its body ("Request cancelled"). Every read
// ends within `timeout` (milliseconds, OUTSIDE_READ_TIMEOUT_MS unless given):
// a host that never answers, or trickles, fails its reader in time.
export type OutsideRequest = {
  method?: string;
  headers?: Record<string, string>;
  body?: Uint8Array | string;
  connectTimeout?: number;
  signal?: AbortSignal;
  timeout?: number;
};
export const OUTSIDE_READ_TIMEOUT_MS = 60_000;
export type OutsideResponse = {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
};
type SentResponse = Omit<OutsideResponse, "body"> & { rid: number };
type BodyChunk = { data: Uint8Array | number[]; done: boolean };

export async function fetchOutside(url: string, request: OutsideRequest = {}): Promise<OutsideResponse> {
  const { method = "GET", headers = {}, body, connectTimeout, signal, timeout = OUTSIDE_READ_TIMEOUT_MS } = request;
  signal?.throwIfAborted();
  const data = typeof body === "string" ? new TextEncoder().encode(body) : body;
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: { method, url, headers: Object.entries(headers), data: data ?? null, connectTimeout: connectTimeout ?? null },
  });
  const cancel = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  signal?.addEventListener("abort", cancel, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      cancel();
      reject(new Error(`error sending request for url (${url}): no whole answer within ${Math.round(timeout / 1000)} s`));
    }, timeout);
  });
  try {
    return await Promise.race([readAnswer(rid), late]);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", cancel);
  }
}

async function readAnswer(rid: number): Promise<OutsideResponse> {
  const sent = await invoke<SentResponse>("plugin:http|fetch_send", { rid });
  const chunks: Uint8Array[] = [];
  for (;;) {
    const chunk = await invoke<BodyChunk>("plugin:http|fetch_read_body", { rid });
    const bytes = chunk.data instanceof Uint8Array ? chunk.data : Uint8Array.from(chunk.data);
    if (bytes.length > 0) chunks.push(bytes);
    if (chunk.done) break;
  }
  const whole = new Uint8Array(chunks.reduce((size, part) => size + part.length, 0));
  let offset = 0;
  for (const part of chunks) {
    whole.set(part, offset);
    offset += part.length;
  }
  return { status: sent.status, statusText: sent.statusText, url: sent.url, headers: sent.headers, body: whole };
}

// The same answer as a standard Response, for readers written the way a fetch
// is read (ok, status, headers.get, json, text, arrayBuffer).
export async function outsideFetch(url: string, request: OutsideRequest = {}): Promise<Response> {
  const answer = await fetchOutside(url, request);
  if (answer.status < 200) throw new Error(`${answer.status} ${answer.statusText} for ${url}`);
  const bodyless = answer.status === 204 || answer.status === 205 || answer.status === 304;
  return new Response(bodyless ? null : (answer.body as Uint8Array<ArrayBuffer>), {
    status: answer.status,
    statusText: answer.statusText,
    headers: answer.headers,
  });
}

// Where an <img> finds an outside picture: read natively within the same
// scope, under the page's own origin.
export const outsidePictureAddress = (url: string) => `/__outside__/${encodeURIComponent(url)}`;

// The window this page is shown in; the native side says so before the first script runs.
declare global {
  interface Window {
    __tessaryStartup?: { windowLabel?: string; pathSeparator?: string };
  }
}
export const currentWindowLabel = () => window.__tessaryStartup?.windowLabel ?? "main";

// The signed self-updater and a restart after it installed.
export type AvailableUpdate = {
  available: true;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
};
export const checkForUpdate = () => invoke<AvailableUpdate | null>("plugin:updater|check");
export const downloadAndInstallUpdate = () => invoke<void>("plugin:updater|download_and_install");
export const restartApp = () => invoke<void>("plugin:process|restart");

// A GET of an outside service, for readers that only need the status and the bytes.
export type HttpResponse = { status: number; body: Uint8Array };
export async function httpGet(url: string, headers: Record<string, string> = {}, connectTimeout?: number): Promise<HttpResponse> {
  const { status, body } = await fetchOutside(url, { headers, connectTimeout });
  return { status, body };
}

// Windows of our own pages (the plug-in windows), and their close button:
// while a page listens for it, its window stays open and the page decides.
export type NewWindow = {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  resizable?: boolean;
  alwaysOnTop?: boolean;
};
export const createWindow = (options: NewWindow) => invoke<null>("plugin:webview|create_webview_window", { options });
// The calling window when no label is given.
export const destroyWindow = (label?: string) => invoke<null>("plugin:window|destroy", label ? { label } : {});

// Another window is gone, however it went (its page closed it, the native
// side destroyed it, its page's process died): every remaining page hears it.
const WINDOW_CLOSED = "tessary://window-closed";
export const onWindowClosed = (handler: (label: string) => void) =>
  listen<{ label: string }>(WINDOW_CLOSED, ({ payload }) => handler(payload.label));

const CLOSE_REQUESTED = "tessary://close-requested";
export async function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  const stop = await listen(CLOSE_REQUESTED, () => handler());
  const eventId = await invoke<number>("plugin:event|listen", { event: CLOSE_REQUESTED });
  return () => {
    stop();
    void invoke("plugin:event|unlisten", { event: CLOSE_REQUESTED, eventId }).catch(() => undefined);
  };
}
