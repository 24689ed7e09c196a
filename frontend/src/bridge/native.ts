// Page side of the native bridge: commands go out as script messages whose
// promise the native side settles; events come in through one dispatch hook.
// The handler itself lives in the bridge's own script world (relay.ts); this
// page reaches it through the relay's DOM events only.
// Bytes cross beside the JSON, as one block per message or reply through the
// application scheme's byte drop: the page posts its block before the
// message and fetches a reply's block by the token the reply names. In the
// JSON each byte array stands as {"$bytes": [offset, length]}.

import { NATIVE_EVENT, REPLY_EVENT, REQUEST_EVENT, type NativeEvent, type RelayReply } from "./relay";

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

type Placeholder = { $bytes: [offset: number, length: number] };
type InvokeMessage = {
  kind: "invoke";
  cmd: string;
  args: unknown;
  bytesToken?: string;
  fetchBytes: true;
};
type EmitMessage = { kind: "emit"; event: string; payload: unknown };
type Envelope = ({ ok: unknown } | { err: unknown }) & { bytes?: string };

const BYTE_DROP = "/__bytes__/";

declare global {
  interface Window {
    __tessaryAutomation?: boolean;
  }
}

const listeners = new Map<string, Set<EventHandler>>();
const waiting = new Map<number, { resolve: (reply: unknown) => void; reject: (error: Error) => void }>();
let nextRequest = 1;
let listening = false;

function onReply(event: Event): void {
  const detail = (event as CustomEvent<RelayReply | null>).detail;
  const entry = detail && waiting.get(detail.id);
  if (!entry) return;
  waiting.delete(detail.id);
  if (detail.error !== undefined) entry.reject(new Error(detail.error));
  else entry.resolve(detail.reply);
}

// One message to the native side, as it is; the answer is the native reply.
export function postMessage(message: unknown): Promise<unknown> {
  if (!listening) {
    window.addEventListener(REPLY_EVENT, onReply);
    listening = true;
  }
  const id = nextRequest++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const request = new CustomEvent(REQUEST_EVENT, { detail: { id, message }, cancelable: true });
    if (window.dispatchEvent(request)) {
      waiting.delete(id);
      reject(new Error("The native bridge is not available"));
    }
  });
}

export function decodeEnvelope(reply: unknown): unknown {
  const envelope = (typeof reply === "string" ? JSON.parse(reply) : reply) as Envelope;
  if ("err" in envelope) throw envelope.err;
  return envelope.ok;
}

function isPlaceholder(value: unknown): value is Placeholder {
  if (!isPlainObject(value)) return false;
  const keys = Object.keys(value);
  const range = value.$bytes;
  return keys.length === 1 && Array.isArray(range) && range.length === 2 && range.every(Number.isInteger);
}

// Views into the reply's block where the reply holds placeholders.
export function unpackBytes(value: unknown, block: ArrayBuffer): unknown {
  if (isPlaceholder(value)) return new Uint8Array(block, value.$bytes[0], value.$bytes[1]);
  if (Array.isArray(value)) return value.map((item) => unpackBytes(item, block));
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) out[key] = unpackBytes(item, block);
    return out;
  }
  return value;
}

type TakeBytes = (token: string) => Promise<ArrayBuffer>;

// The page's process takes a reply's block, and sends a message's, in one
// piece where the application gave it the means; the scheme hands them over
// in small pieces, far slower.
async function fetchBlock(token: string): Promise<ArrayBuffer> {
  const take = (window as unknown as { __tessaryTakeBytes?: TakeBytes }).__tessaryTakeBytes;
  if (typeof take === "function") return take(token);
  const response = await fetch(BYTE_DROP + token);
  if (!response.ok) throw new Error(`The reply's bytes could not be fetched (${response.status})`);
  return response.arrayBuffer();
}

type PutBytes = (bytes: Uint8Array) => Promise<string>;

async function postBlock(block: Uint8Array): Promise<string> {
  const put = (window as unknown as { __tessaryPutBytes?: PutBytes }).__tessaryPutBytes;
  if (typeof put === "function") return put(block);
  const response = await fetch(BYTE_DROP, { method: "POST", body: block as Uint8Array<ArrayBuffer> });
  if (!response.ok) throw new Error(`The bytes could not be sent (${response.status})`);
  return response.text();
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// Replaces every byte array in the arguments by a placeholder into one
// block; other values are left for the JSON form of the message.
export function packBytes(args: unknown): { args: unknown; buffers: Uint8Array[] } {
  const buffers: Uint8Array[] = [];
  let offset = 0;
  const walk = (value: unknown): unknown => {
    if (value instanceof Uint8Array || value instanceof ArrayBuffer) {
      const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
      buffers.push(bytes);
      const placeholder: Placeholder = { $bytes: [offset, bytes.length] };
      offset += bytes.length;
      return placeholder;
    }
    if (Array.isArray(value)) return value.map(walk);
    if (isPlainObject(value)) {
      const out: Record<string, unknown> = {};
      for (const [key, item] of Object.entries(value)) out[key] = walk(item);
      return out;
    }
    return value;
  };
  return { args: walk(args), buffers };
}

function joined(buffers: Uint8Array[]): Uint8Array {
  if (buffers.length === 1) return buffers[0];
  const block = new Uint8Array(buffers.reduce((size, bytes) => size + bytes.length, 0));
  let offset = 0;
  for (const bytes of buffers) {
    block.set(bytes, offset);
    offset += bytes.length;
  }
  return block;
}

export async function invoke<T = unknown>(cmd: string, args: unknown = {}): Promise<T> {
  const packed = packBytes(args);
  const message: InvokeMessage = { kind: "invoke", cmd, args: packed.args, fetchBytes: true };
  if (packed.buffers.length > 0) message.bytesToken = await postBlock(joined(packed.buffers));
  const reply = await postMessage(message);
  const envelope = (typeof reply === "string" ? JSON.parse(reply) : reply) as Envelope;
  // Fetched even for a rejection, so the drop never keeps a block.
  const block = envelope.bytes ? await fetchBlock(envelope.bytes) : null;
  const value = decodeEnvelope(envelope);
  return (block ? unpackBytes(value, block) : value) as T;
}

// Reaches the native listeners and this page's own listeners alike.
export async function emit(event: string, payload: unknown = null): Promise<void> {
  decodeEnvelope(await postMessage({ kind: "emit", event, payload } satisfies EmitMessage));
  dispatchEvent(event, payload);
}

export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = handler as EventHandler;
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

export async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

export function dispatchEvent(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  // oxlint-disable-next-line unicorn/no-useless-spread -- a handler may listen or stop listening while the event is handed out
  for (const handler of [...set]) handler({ event, payload });
}

export function installBridge(): void {
  window.addEventListener(NATIVE_EVENT, (event) => {
    const detail = (event as CustomEvent<NativeEvent | null>).detail;
    if (detail) dispatchEvent(detail.event, detail.payload);
  });
}
