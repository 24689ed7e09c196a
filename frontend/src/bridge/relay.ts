// The native message handler exists only in a script world of its own, in
// our top-level page alone: no frame and no script of the page's own world
// can reach it directly. The page's world asks this relay through the DOM,
// which both worlds share: requests, replies and native events cross as
// CustomEvents on the window, their details copied from one world into the
// other (plain values, typed arrays and array buffers survive the copy).
export const REQUEST_EVENT = "tessary:request";
export const REPLY_EVENT = "tessary:reply";
export const NATIVE_EVENT = "tessary:event";

export type RelayRequest = { id: number; message: unknown };
export type RelayReply = { id: number; reply?: unknown; error?: string };
export type NativeEvent = { event: string; payload: unknown };

export interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

type DispatchTarget = Window & { __tessaryDispatch?: (event: string, payload: unknown) => void };

// Runs in the bridge's world. A request that a handler took is marked by
// preventDefault(), so the page knows at once whether a bridge is there.
// Events of the native side arrive as calls of __tessaryDispatch in this world.
export function startRelay(handler: () => MessageHandler | undefined, target: DispatchTarget = window): () => void {
  const answer = (detail: RelayReply) => target.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail }));
  const onRequest = (event: Event) => {
    const current = handler();
    const request = (event as CustomEvent<RelayRequest | null>).detail;
    if (!current || typeof request?.id !== "number") return;
    event.preventDefault();
    const { id, message } = request;
    let posted: Promise<unknown>;
    try {
      posted = Promise.resolve(current.postMessage(message));
    } catch (error) {
      posted = Promise.reject(error);
    }
    posted.then(
      (reply) => answer({ id, reply }),
      (error: unknown) => answer({ id, error: String(error) }),
    );
  };
  target.addEventListener(REQUEST_EVENT, onRequest);
  target.__tessaryDispatch = (event, payload) =>
    target.dispatchEvent(new CustomEvent<NativeEvent>(NATIVE_EVENT, { detail: { event, payload } }));
  return () => {
    target.removeEventListener(REQUEST_EVENT, onRequest);
    delete target.__tessaryDispatch;
  };
}
