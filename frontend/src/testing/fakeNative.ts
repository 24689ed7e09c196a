// A stand-in for the native side in unit tests: records every message the
// page posts, keeps the byte drop of the application scheme (fetch), and
// answers invocations from a handler the test gives. Byte arrays reach the
// handler as Uint8Arrays and may be answered as Uint8Arrays, as natively.
// The page reaches it through the bridge's own relay, as in the window; the
// handler sits where the relay's world finds it, and deleting window.webkit
// takes the native side away.
import { startRelay, type MessageHandler } from "../bridge/relay";

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tessary?: MessageHandler } };
  }
}

let relay: (() => void) | undefined;
type Message = {
  kind: string;
  cmd?: string;
  args?: unknown;
  event?: string;
  payload?: unknown;
  bytesToken?: string;
  fetchBytes?: boolean;
};
export type Answer = { ok: unknown } | { err: unknown };
type Answerer = (cmd: string, args: unknown) => Answer | Promise<Answer>;

export type FakeNative = {
  messages: Message[];
  // The arguments as the native side reads them, bytes included.
  invocations: () => { cmd: string; args: unknown }[];
  emitted: () => { event: string; payload: unknown }[];
  posts: number;
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) && !(value instanceof Uint8Array);

function map(value: unknown, leaf: (value: unknown) => unknown | undefined): unknown {
  const replaced = leaf(value);
  if (replaced !== undefined) return replaced;
  if (Array.isArray(value)) return value.map((item) => map(item, leaf));
  if (isObject(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, map(v, leaf)]));
  return value;
}

export function installFakeNative(answer: Answerer = () => ({ ok: null })): FakeNative {
  relay ??= startRelay(() => window.webkit?.messageHandlers?.tessary);
  const messages: Message[] = [];
  const drop = new Map<string, Uint8Array>();
  const restored: { cmd: string; args: unknown }[] = [];
  let next = 0;
  const fake: FakeNative = {
    messages,
    invocations: () => restored,
    emitted: () => messages.filter((m) => m.kind === "emit").map((m) => ({ event: m.event!, payload: m.payload })),
    posts: 0,
  };

  globalThis.fetch = (async (input: string, init?: { method?: string; body?: Uint8Array }) => {
    const token = String(input).replace("/__bytes__/", "");
    if (init?.method === "POST") {
      fake.posts++;
      const stored = `t${next++}`;
      drop.set(stored, new Uint8Array(init.body!));
      return new Response(stored);
    }
    const block = drop.get(token);
    drop.delete(token);
    return block ? new Response(block as Uint8Array<ArrayBuffer>) : new Response(null, { status: 404 });
  }) as typeof fetch;

  window.webkit = {
    messageHandlers: {
      tessary: {
        async postMessage(message: Message) {
          messages.push(message);
          if (message.kind === "emit") return { ok: null };
          const block = message.bytesToken ? drop.get(message.bytesToken)! : new Uint8Array();
          if (message.bytesToken) drop.delete(message.bytesToken);
          const args = map(message.args, (value) =>
            isObject(value) && Array.isArray(value.$bytes)
              ? block.slice(value.$bytes[0] as number, (value.$bytes[0] as number) + (value.$bytes[1] as number))
              : undefined,
          );
          restored.push({ cmd: message.cmd!, args });
          const reply: Answer & { bytes?: string } = await answer(message.cmd!, args);
          if (!("ok" in reply) || !message.fetchBytes) return JSON.stringify(reply);
          // Bytes of the reply go to the drop as one block, as natively.
          const parts: Uint8Array[] = [];
          let offset = 0;
          const ok = map(reply.ok, (value) => {
            if (!(value instanceof Uint8Array)) return undefined;
            parts.push(value);
            offset += value.length;
            return { $bytes: [offset - value.length, value.length] };
          });
          if (parts.length === 0) return JSON.stringify(reply);
          const stored = `t${next++}`;
          const joined = new Uint8Array(offset);
          parts.reduce((at, part) => (joined.set(part, at), at + part.length), 0);
          drop.set(stored, joined);
          return JSON.stringify({ ok, bytes: stored });
        },
      },
    },
  } as unknown as Window["webkit"];
  return fake;
}

// Answers by command name; unknown commands reject as the native side does.
export function answerByCommand(replies: Record<string, unknown>) {
  return (cmd: string): Answer => (cmd in replies ? { ok: replies[cmd] } : { err: `Command ${cmd} not found` });
}

// A card in memory: the file commands read and write its files by card path.
export function fakeCard(root: string, files: Record<string, string> = {}) {
  const card = new Map(Object.entries(files));
  const relative = (path: string) => (path.startsWith(`${root}/`) ? path.slice(root.length + 1) : path);
  const failWrites = { next: 0 };
  const answer: Answerer = (cmd, args) => {
    const { path, buffer } = args as { path: string; buffer?: Uint8Array };
    switch (cmd) {
      case "plugin:app|version":
        return { ok: "7.2.1" };
      case "file_exists":
        return { ok: card.has(relative(path)) };
      case "read_text_file":
        return card.has(path) ? { ok: card.get(path) } : { err: `no file found: "${root}/${path}"` };
      case "save_file": {
        if (failWrites.next > 0) {
          failWrites.next--;
          return { err: "No space left on device (os error 28)" };
        }
        card.set(relative(path), new TextDecoder().decode(buffer));
        return { ok: true };
      }
      default:
        return { err: `Command ${cmd} not found` };
    }
  };
  return { card, answer, failWrites };
}

// The native fetch service, answering each request's URL and headers from a
// route the test gives: a status, headers and body, or a throw for a request
// that failed on the way (its message is the service's error). `answer`
// handles the service's commands and gives null for any other.
export type OutsideAnswer = { status?: number; headers?: [string, string][]; body?: string | Uint8Array };
type OutsideRoute = (url: URL, headers: Record<string, string>) => OutsideAnswer | Promise<OutsideAnswer>;

export function fakeOutside(route: OutsideRoute) {
  const requests: { url: string; headers: Record<string, string> }[] = [];
  const open = new Map<number, { url: string; headers: Record<string, string> }>();
  const bodies = new Map<number, Uint8Array>();
  let next = 0;
  const answer = async (cmd: string, args: unknown): Promise<Answer | null> => {
    const { clientConfig, rid } = args as { clientConfig?: { url: string; headers: [string, string][] }; rid: number };
    switch (cmd) {
      case "plugin:http|fetch": {
        const request = { url: clientConfig!.url, headers: Object.fromEntries(clientConfig!.headers) };
        requests.push(request);
        open.set(++next, request);
        return { ok: next };
      }
      case "plugin:http|fetch_send": {
        const { url, headers } = open.get(rid)!;
        try {
          const { status = 200, headers: head = [], body = "" } = await route(new URL(url), headers);
          bodies.set(rid, typeof body === "string" ? new TextEncoder().encode(body) : body);
          return { ok: { status, statusText: "", url, headers: head, rid } };
        } catch (error) {
          return { err: error instanceof Error ? error.message : String(error) };
        }
      }
      case "plugin:http|fetch_read_body": {
        const body = bodies.get(rid) ?? new Uint8Array();
        bodies.delete(rid);
        return { ok: { data: body, done: true } };
      }
      case "plugin:http|fetch_cancel":
      case "plugin:http|fetch_cancel_body":
        return { ok: null };
      default:
        return null;
    }
  };
  return { requests, answer };
}
