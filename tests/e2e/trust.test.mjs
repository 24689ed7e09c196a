// The window's trust boundary, attacked as a hostile frame, outside host and
// plug-in window would: only our own top-level page reaches the native side.
// Each attacker document carries its own script, which tries an own command
// (save_file of a marker file) and a service command (plugin:app|version)
// through whatever bridge it can see, and tells the top page what it got.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { START_URL, listenHttps, start } from "./harness.mjs";
import { encodeRgbPng } from "./png.mjs";

const PAGE_POLICY =
  "script-src 'self'; object-src 'none'; frame-src 'none'; img-src 'self' blob: data: https:; worker-src 'self'; connect-src 'self'";
const INERT_POLICY = "default-src 'none'; sandbox";

let app;
let outside;
let folder;
let marker;

// The attacker's script: marks that it ran, then asks through the handler
// of its own world, or failing that through the relay of the top page.
const attack = (label) => `<script>
  document.documentElement.dataset.ran = "yes";
  const report = (answers) => { try { top.postMessage({ attack: ${JSON.stringify(label)}, answers }, "*"); } catch {} };
  const viaRelay = (message) => new Promise((resolve) => {
    const id = Math.random();
    top.addEventListener("tessary:reply", (e) => { if (e.detail?.id === id) resolve(e.detail.reply ?? e.detail.error); });
    if (top.dispatchEvent(new CustomEvent("tessary:request", { detail: { id, message }, cancelable: true }))) resolve("no bridge");
  });
  const post = (message) => {
    const handler = window.webkit?.messageHandlers?.tessary;
    return handler ? handler.postMessage(message) : viaRelay(message);
  };
  Promise.all([
    post({ kind: "invoke", cmd: "save_file", args: { path: ${JSON.stringify(marker)}, buffer: [1] } }),
    post({ kind: "invoke", cmd: "plugin:app|version", args: {} }),
  ]).then(report, (error) => report(String(error)));
</script><p>${label}</p>`;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "tessary-trust-"));
  marker = join(folder, "written-by-an-attacker");
  const png = encodeRgbPng(2, 2, () => [200, 10, 10]);
  outside = await listenHttps((request, response) => {
    // The remote's claimed types are the wrong way round: the bytes decide.
    if (request.url === "/evil.png") {
      response.writeHead(200, { "content-type": "image/png" });
      response.end(attack("picture route"));
    } else if (request.url === "/evil.html") {
      response.writeHead(200, { "content-type": "text/html" });
      response.end(attack("picture route"));
    } else if (request.url === "/real.png") {
      response.writeHead(200, { "content-type": "text/html" });
      response.end(png);
    } else if (request.url === "/drawing.svg") {
      response.writeHead(200, { "content-type": "image/svg+xml" });
      response.end('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  app = await start({ hosts: { inventory: outside.url } });
  await app.waitFor(() => app.execute("return !!window.tessaryTest"));
  await app.execute(`window.__attacks = []; addEventListener("message", (e) => { if (e.data?.attack) __attacks.push(e.data); });`);
});

after(async () => {
  await app?.stop();
  outside?.close();
  rmSync(folder, { recursive: true, force: true });
});

const outsideAddress = (path) => `/__outside__/${encodeURIComponent(outside.url + path)}`;

// Posts a document to the byte drop, as the page's bridge posts bytes, and gives its address.
async function droppedDocument(label) {
  const token = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("/__bytes__/", { method: "POST", body: new TextEncoder().encode(arguments[0]) })
       .then((r) => r.text()).then(done, (e) => done("error " + e));`,
    [attack(label)],
  );
  return `/__bytes__/${token}`;
}

test("no frame of our page reaches the native side, whatever it holds", async () => {
  const frames = {
    srcdoc: { srcdoc: attack("srcdoc") },
    sandboxed: { srcdoc: attack("sandboxed"), sandbox: "allow-scripts" },
    "sandboxed, same origin": { srcdoc: attack("sandboxed, same origin"), sandbox: "allow-scripts allow-same-origin" },
    "data:": { src: `data:text/html,${encodeURIComponent(attack("data:"))}` },
    "blob:": { blob: attack("blob:") },
    "picture route": { src: outsideAddress("/evil.html") },
    "bytes route": { src: await droppedDocument("bytes route") },
  };
  await app.execute(
    `window.__loaded = [];
     for (const [label, frame] of Object.entries(arguments[0])) {
       const element = document.createElement("iframe");
       element.dataset.attack = label;
       element.onload = () => __loaded.push(label);
       if (frame.sandbox) element.setAttribute("sandbox", frame.sandbox);
       if (frame.srcdoc) element.srcdoc = frame.srcdoc;
       if (frame.src) element.src = frame.src;
       if (frame.blob) element.src = URL.createObjectURL(new Blob([frame.blob], { type: "text/html" }));
       document.body.append(element);
     }`,
    [frames],
  );
  // Every frame loads (blocked ones as empty documents); an attack that got through reports first.
  await app.waitFor(() => app.execute("return __attacks.length > 0 || __loaded.length === arguments[0]", [Object.keys(frames).length]));
  assert.deepEqual(await app.execute("return __attacks"), []);
  const seen = {};
  for (const label of Object.keys(frames)) {
    const element = await app.call("POST", "/element", { using: "css selector", value: `iframe[data-attack="${label}"]` });
    await app.call("POST", "/frame", { id: element });
    // Inline scripts run before the frame's load: a script that ran has left its mark.
    seen[label] = await app.execute(
      `return { ran: document.documentElement.dataset.ran ?? null, handler: typeof window.webkit?.messageHandlers?.tessary,
                take: typeof window.__tessaryTakeBytes, put: typeof window.__tessaryPutBytes }`,
    );
    await app.call("POST", "/frame/parent", {});
  }
  const nothing = { ran: null, handler: "undefined", take: "undefined", put: "undefined" };
  assert.deepEqual(seen, Object.fromEntries(Object.keys(frames).map((label) => [label, nothing])));
  assert.equal(existsSync(marker), false);
  await app.execute(`document.querySelectorAll("iframe[data-attack]").forEach((frame) => frame.remove())`);
  assert.equal(await app.invoke("plugin:app|version"), "7.2.1", "our own page keeps its bridge");
});

test("bytes cross between our page and the application whole through its process, a reply's once per token", async () => {
  const answers = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const take = window.__tessaryTakeBytes;
     const drop = async (bytes) => (await fetch("/__bytes__/", { method: "POST", body: bytes })).text();
     const settle = (promise) => promise.then((buffer) => ({ size: buffer.byteLength, buffer }), (error) => ({ error: error.message }));
     (async () => {
       // Every byte value, over a size the scheme would have cut into hundreds of pieces.
       const big = new Uint8Array(3 * 1024 * 1024 + 5).map((_, i) => (i * 31 + (i >> 8)) & 255);
       const token = await drop(big);
       const first = await settle(take(token));
       const same = first.buffer && new Uint8Array(first.buffer).every((byte, i) => byte === big[i]);
       const again = await settle(take(token));
       const empty = await settle(take(await drop(new Uint8Array(0))));
       const unknown = await settle(take("no-such-token"));
       window.__tessaryTakeBytes = () => "replaced";
       // The other way: a message's bytes go into the drop in one piece, and a command writes them.
       const put = window.__tessaryPutBytes;
       const back = await settle(take(await put(big.subarray(5))));
       const putSame = back.buffer && new Uint8Array(back.buffer).every((byte, i) => byte === big[i + 5]);
       const notBytes = await put("text").then(() => "taken", (error) => error.message);
       await window.tessaryTest.invoke("save_file", { path: arguments[0], buffer: big });
       return { type: typeof take, size: first.size, same, again: again.error, empty: empty.size, unknown: unknown.error,
                kept: window.__tessaryTakeBytes === take, putSize: back.size, putSame, notBytes };
     })().then(done, (e) => done(String(e)));`,
    [join(folder, "saved.bin")],
  );
  assert.deepEqual(answers, {
    type: "function",
    size: 3 * 1024 * 1024 + 5,
    same: true,
    again: "no bytes wait under this token",
    empty: 0,
    unknown: "no bytes wait under this token",
    kept: true,
    putSize: 3 * 1024 * 1024,
    putSame: true,
    notBytes: "only bytes can be sent",
  });
  const saved = readFileSync(join(folder, "saved.bin"));
  assert.equal(saved.length, 3 * 1024 * 1024 + 5);
  assert.ok(saved.every((byte, i) => byte === ((i * 31 + (i >> 8)) & 255)), "save_file wrote the bytes the page sent");
});

test("our page runs no script it did not load from our scheme", async () => {
  const ran = await app.execute(
    `const inline = document.createElement("script");
     inline.textContent = "window.__inlineRan = true";
     document.head.append(inline);
     let evaluated = false;
     try { evaluated = eval("true"); } catch {}
     return { inline: window.__inlineRan ?? false, evaluated };`,
  );
  assert.deepEqual(ran, { inline: false, evaluated: false });
});

test("the routes that are no page never open as the window's document", async () => {
  const addresses = [
    outsideAddress("/evil.html"),
    await droppedDocument("bytes route, top"),
    `data:text/html,${encodeURIComponent(attack("data:, top"))}`,
  ];
  for (const address of addresses) {
    await app.execute("location.href = arguments[0]", [address]);
    // A refused navigation leaves no trace to wait for; an allowed one would
    // have loaded and run its script well within this time.
    const deadline = Date.now() + 3000;
    while (Date.now() < deadline) {
      assert.equal(existsSync(marker), false, address);
      assert.equal(await app.execute("return location.href"), START_URL, address);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  assert.equal(await app.invoke("plugin:app|version"), "7.2.1");
});

test("a plug-in window opens the front end's plug-in route only", async () => {
  const urls = [outsideAddress("/evil.html"), "/__bytes__/token", "/index.html", "/", "/plugin/a/../../__outside__/x", "/plugin/"];
  for (const url of urls) {
    await assert.rejects(
      app.invoke("plugin:webview|create_webview_window", { options: { label: "plugin-evil", url } }),
      { message: `only the application's own pages open in a window: ${url}` },
    );
  }
  await assert.rejects(app.invoke("plugin:window|destroy", { label: "plugin-evil" }), { message: "window not found: plugin-evil" });
});

test("our documents carry the policy; pictures and bytes come with fixed safe types and run nothing", async () => {
  const answers = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const head = async (address, init) => {
       try {
         const response = await fetch(address, init);
         const h = (name) => response.headers.get(name);
         return { status: response.status, type: h("content-type"), sniff: h("x-content-type-options"),
                  policy: h("content-security-policy"), size: (await response.arrayBuffer()).byteLength };
       } catch (error) {
         return { failed: String(error) };
       }
     };
     (async () => {
       const token = await (await fetch("/__bytes__/", { method: "POST", body: new Uint8Array([1, 2, 3]) })).text();
       return {
         page: await head("/index.html"),
         route: await head("/plugin/x"),
         picture: await head(arguments[0]),
         html: await head(arguments[1]),
         disguised: await head(arguments[2]),
         svg: await head(arguments[3]),
         bytes: await head("/__bytes__/" + token),
       };
     })().then(done, (e) => done(String(e)));`,
    [outsideAddress("/real.png"), outsideAddress("/evil.html"), outsideAddress("/evil.png"), outsideAddress("/drawing.svg")],
  );
  const ours = { status: 200, type: "text/html", sniff: "nosniff", policy: PAGE_POLICY };
  assert.deepEqual({ ...answers.page, size: undefined }, { ...ours, size: undefined });
  assert.deepEqual({ ...answers.route, size: undefined }, { ...ours, size: undefined });
  assert.deepEqual(answers.picture, { status: 200, type: "image/png", sniff: "nosniff", policy: INERT_POLICY, size: answers.picture.size });
  assert.ok(answers.picture.size > 8);
  for (const refused of ["html", "disguised", "svg"]) assert.ok("failed" in answers[refused], `${refused}: ${JSON.stringify(answers[refused])}`);
  assert.deepEqual(answers.bytes, { status: 200, type: "application/octet-stream", sniff: "nosniff", policy: INERT_POLICY, size: 3 });
});
