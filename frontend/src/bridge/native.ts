// Page side of the native bridge: commands go out as script messages whose
// promise the native side settles; events come in through one dispatch hook.

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

type InvokeMessage =
  | { kind: "invoke"; cmd: string; args: unknown }
  | { kind: "invoke"; cmd: string; bytes: number[] };
type EmitMessage = { kind: "emit"; event: string; payload: unknown };
type Envelope = { ok: unknown } | { err: unknown };

interface MessageHandler {
  postMessage(message: InvokeMessage | EmitMessage): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tessary?: MessageHandler } };
    __tessaryDispatch?: (event: string, payload: unknown) => void;
    __tessaryAutomation?: boolean;
    tessaryTest?: {
      invoke: typeof invoke;
      listen: typeof listen;
      emit: typeof emit;
    };
  }
}

const listeners = new Map<string, Set<EventHandler>>();

function channel(): MessageHandler {
  const handler = window.webkit?.messageHandlers?.tessary;
  if (!handler) throw new Error("The native bridge is not available");
  return handler;
}

export function decodeEnvelope(reply: unknown): unknown {
  const envelope = (typeof reply === "string" ? JSON.parse(reply) : reply) as Envelope;
  if ("err" in envelope) throw envelope.err;
  return envelope.ok;
}

export async function invoke<T = unknown>(cmd: string, args: unknown = {}): Promise<T> {
  const message: InvokeMessage =
    args instanceof Uint8Array || args instanceof ArrayBuffer
      ? { kind: "invoke", cmd, bytes: Array.from(new Uint8Array(args as ArrayBuffer)) }
      : { kind: "invoke", cmd, args };
  return decodeEnvelope(await channel().postMessage(message)) as T;
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  decodeEnvelope(await channel().postMessage({ kind: "emit", event, payload }));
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
  for (const handler of [...set]) handler({ event, payload });
}

export function installBridge(): void {
  window.__tessaryDispatch = dispatchEvent;
  if (window.__tessaryAutomation) window.tessaryTest = { invoke, listen, emit };
}
