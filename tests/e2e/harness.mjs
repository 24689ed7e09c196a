// Drives the real application window through WebKitGTK's WebDriver.
// Every end-to-end test starts the app with start(), talks to it through the
// session's helpers and ends it with stop().
import { execFile, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpsServer } from "node:https";
import { createServer } from "node:net";
import os, { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const START_URL = "tessary://localhost/index.html";

// Every wait of the harness ends as soon as what it waits for holds; this
// bound only tells a hang from a slow machine, where starting a window or
// answering a script can take tens of seconds. A test that names a longer
// wait keeps it; a shorter one is raised to this.
export const HANG_GUARD_MS = 60000;
const guarded = (timeoutMs) => Math.max(timeoutMs ?? 0, HANG_GUARD_MS);

// A self-signed certificate for a loopback https server, written into
// `folder` as cert.pem and key.pem; the application trusts it when started
// with TESSARY_AUTOMATION_CA_FILE set to `cert`.
export function makeTestCertificate(folder) {
  const cert = join(folder, "cert.pem");
  const key = join(folder, "key.pem");
  const made = spawnSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert,
  ]);
  if (made.status !== 0) throw new Error(`openssl could not make a test certificate: ${made.stderr}`);
  return { cert, key, tls: { cert: readFileSync(cert), key: readFileSync(key) } };
}

// One certificate for every loopback https server of a test process; every
// application that start() starts trusts it.
let sharedCertificate;
export function testCertificate() {
  if (!sharedCertificate) {
    const folder = mkdtempSync(join(tmpdir(), "tessary-certificate-"));
    sharedCertificate = makeTestCertificate(folder);
    process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  }
  return sharedCertificate;
}

// A loopback https server under the shared certificate: the outside hosts
// the application reads, page and native side alike, are served this way.
export async function listenHttps(handler) {
  const server = createHttpsServer(testCertificate().tls, handler);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    server,
    url: `https://127.0.0.1:${server.address().port}`,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, timeoutMs = HANG_GUARD_MS) {
  let response;
  let json;
  try {
    response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    json = await response.json();
  } catch (error) {
    // Name the call: a time-out alone does not say which request the driver left unanswered.
    throw new Error(`${method} ${path} (given ${timeoutMs} ms): ${error.message}`, { cause: error });
  }
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

async function waitForDriver(base, driver) {
  const deadline = Date.now() + HANG_GUARD_MS;
  for (;;) {
    if (ended(driver)) throw new DriverEnded();
    try {
      const status = await request(base, "GET", "/status", undefined, 1000);
      if (status.ready !== false) return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The driver ended before it answered: another process took its port
// between our look and its bind.
class DriverEnded extends Error {
  constructor() {
    super("WebKitWebDriver ended before it answered");
  }
}

// A virtual display of this test process's own, so that test files run side
// by side never share windows, focus or the drop helper's search by title.
// It never resets when its last client leaves (between two application
// runs), and one that ended is started again rather than waited on.
let ownDisplay;
let displayServer;
function virtualDisplay() {
  if (displayServer && ended(displayServer)) ownDisplay = undefined;
  ownDisplay ??= (async () => {
    const server = spawnMarked("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    displayServer = server;
    const number = await firstLine(server, server.stdio[3]).catch((error) => {
      throw new Error(`Xvfb did not start: ${server.failed ?? error.message}`);
    });
    server.stdio[3].destroy();
    server.unref();
    // Children of the test (the drop helper) draw there too.
    process.env.DISPLAY = `:${number}`;
    delete process.env.WAYLAND_DISPLAY;
  })();
  return ownDisplay;
}

// For the message of a start that failed: whether the display was still there.
function displayState() {
  if (!displayServer) return "no virtual display of its own";
  return ended(displayServer)
    ? `its virtual display ${process.env.DISPLAY} had ended (${displayServer.signalCode ?? displayServer.exitCode})`
    : `its virtual display ${process.env.DISPLAY} was running`;
}

export const IDENTIFIER = "dev.tessary.app";

function firstLine(child, stream = child.stdout) {
  return new Promise((resolve, reject) => {
    let text = "";
    child.once("error", reject);
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end));
    });
    stream.once("end", () => reject(new Error(`ended before a line: ${text}`)));
  });
}

function execute(file, args, env) {
  return new Promise((resolve) => execFile(file, args, { env }, (error) => resolve(!error)));
}

function ended(child) {
  return child.exitCode !== null || child.signalCode !== null || child.failed;
}

// Helpers still running when the test process ends (a test that failed
// before its stop(), a run stopped by ctest's time-out) go with it.
const helpers = new Set();
process.on("exit", () => {
  for (const child of helpers) if (!ended(child)) child.kill();
});
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  process.once(signal, () => process.exit(128 + os.constants.signals[signal]));
}

// A child that could not be started is marked, not thrown as an unhandled error.
function spawnMarked(file, args, options) {
  const child = spawn(file, args, options);
  helpers.add(child);
  child.once("error", (error) => {
    child.failed = error;
  });
  child.once("exit", () => helpers.delete(child));
  return child;
}

// A session bus of the run's own, without activation (nothing of the user's
// answers on it), and an unlocked keyring on it: the application keeps its
// secrets there, and a machine without a session bus (CI) runs the same.
async function startSessionBus(home) {
  const folder = join(home, "bus");
  const runtime = join(home, "runtime");
  mkdirSync(folder, { mode: 0o700 });
  mkdirSync(runtime, { mode: 0o700 });
  const config = join(folder, "bus.conf");
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${folder}</listen><policy context="default">` +
      `<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const children = [];
  const stop = () => {
    for (const child of children.reverse()) if (!ended(child)) child.kill();
  };
  try {
    const daemon = spawnMarked("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1", "--syslog-only"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    children.push(daemon);
    const address = await firstLine(daemon);
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: address };
    const keyring = spawnMarked("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
      env,
      stdio: ["pipe", "ignore", "inherit"],
    });
    children.push(keyring);
    keyring.stdin.on("error", () => undefined);
    keyring.stdin.end("test-password");
    const owner = ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"];
    const deadline = Date.now() + HANG_GUARD_MS;
    while (!(await execute("dbus-send", owner, env))) {
      if (ended(keyring)) throw new Error(`the keyring ended before it answered on the run's bus ${keyring.failed ?? ""}`);
      if (Date.now() > deadline) throw new Error("the keyring never answered on the run's bus");
      await new Promise((r) => setTimeout(r, 25));
    }
    return { env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime }, stop };
  } catch (error) {
    stop();
    throw error;
  }
}

// Every outside service at a closed loopback port, unless a test names its own:
// no run of the application reaches outside the machine.
const CLOSED = "https://127.0.0.1:9";
export const OFFLINE_HOSTS = {
  inventory: CLOSED,
  archive: CLOSED,
  firmware: CLOSED,
  news_feed: CLOSED,
  code_hosting: CLOSED,
  code_hosting_api: CLOSED,
  code_hosting_raw: CLOSED,
  release_assets: CLOSED,
  maker_pages: CLOSED,
  update_manifest: `${CLOSED}/latest.json`,
};

// `hosts` goes into the application's "hosts.json" over OFFLINE_HOSTS;
// `settings` (name to value) are the page's local settings files. The
// application trusts the servers of listenHttps() unless `env` names another
// TESSARY_AUTOMATION_CA_FILE.
export async function start({ env = {}, hosts = {}, settings = {} } = {}) {
  const binary = process.env.TESSARY_BINARY;
  if (!binary) throw new Error("TESSARY_BINARY names the application to test");
  const home = mkdtempSync(join(tmpdir(), "tessary-e2e-"));
  for (const dir of ["cache", "data", "config", "state"]) mkdirSync(join(home, dir));
  mkdirSync(join(home, "config", IDENTIFIER));
  writeFileSync(join(home, "config", IDENTIFIER, "hosts.json"), JSON.stringify({ ...OFFLINE_HOSTS, ...hosts }));
  mkdirSync(join(home, "data", IDENTIFIER));
  for (const [name, value] of Object.entries(settings)) {
    writeFileSync(join(home, "data", IDENTIFIER, `${name}.json`), JSON.stringify(value, null, 2));
  }
  await virtualDisplay();
  const bus = await startSessionBus(home);
  const driverEnv = {
    ...process.env,
    ...bus.env,
    HOME: home,
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    MESA_SHADER_CACHE_DISABLE: "true",
    // The run's bus has no accessibility bus to hand out.
    NO_AT_BRIDGE: "1",
    TESSARY_AUTOMATION_CA_FILE: testCertificate().cert,
    ...env,
  };
  let driver;
  let base;
  try {
    // A port taken by another process before the driver bound it is no
    // failure of the test: the driver goes on another one.
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      driver = spawnMarked("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"], env: driverEnv });
      base = `http://127.0.0.1:${port}`;
      try {
        await waitForDriver(base, driver);
        break;
      } catch (error) {
        if (!(error instanceof DriverEnded) || attempt === 5) throw error;
      }
    }
    // The application starts within this call: the slowest of them on a busy machine.
    const created = await request(
      base,
      "POST",
      "/session",
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } } },
      2 * HANG_GUARD_MS,
    );
    const session = new Session(base, created.sessionId, driver, home, bus);
    // A script that waits in the page may take as long as any other wait.
    await session.call("POST", "/timeouts", { script: HANG_GUARD_MS });
    // The driver opens about:blank in the window it is given; load the entry page again.
    await session.call("POST", "/url", { url: START_URL });
    return session;
  } catch (error) {
    driver?.kill();
    bus.stop();
    rmSync(home, { recursive: true, force: true });
    error.message += `; ${displayState()}`;
    throw error;
  }
}

function childPids(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Polls until a file exists (the application writes some files as it exits).
export async function waitForFile(path, timeoutMs) {
  const deadline = Date.now() + guarded(timeoutMs);
  while (!existsSync(path)) {
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

// A card in a temporary folder: the files the device always writes, plus
// `files` (card path to text or bytes). Remove it with cleanup().
export function makeFixtureCard(files = {}) {
  const root = mkdtempSync(join(tmpdir(), "tessary-card-"));
  for (const dir of ["Assets", "Cores", "Platforms", "Saves"]) mkdirSync(join(root, dir));
  writeFileSync(join(root, "Analogue_Pocket.json"), JSON.stringify({ firmware: { runtime: { byte: 0x22, build_date: "20240101" } } }));
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), content);
  }
  return { root, cleanup: () => rmSync(root, { recursive: true, force: true }) };
}

export class Session {
  constructor(base, id, driver, home, bus) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.home = home;
    this.bus = bus;
  }

  call(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  title() {
    return this.call("GET", "/title");
  }

  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  // Loads the page again and waits until the new one runs. A script that
  // lands on the old page as it goes is lost with it: that is no failure here.
  async reload() {
    const onOldPage = (error) => {
      if (/before the unload event/.test(error.message)) return false;
      throw error;
    };
    // The marker is gone once the new page runs, so nothing of the old is found.
    await this.execute("window.__oldPage = true; location.reload()").catch(onOldPage);
    await this.waitFor(() => this.execute("return !window.__oldPage && !!window.tessaryTest").catch(onOldPage));
  }

  // Runs an async function body in the page; `done(value)` ends it.
  executeAsync(script, args = [], timeoutMs) {
    return this.call("POST", "/execute/async", { script, args }, timeoutMs);
  }

  // Waits until the page's bridge is ready, then invokes a command by name.
  async invoke(command, args = {}) {
    await this.waitFor(() => this.execute("return !!window.tessaryTest"));
    const answer = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.tessaryTest.invoke(arguments[0], arguments[1]).then(
         (ok) => done({ ok }), (err) => done({ err: String(err) }));`,
      [command, args],
    );
    if ("err" in answer) throw new Error(answer.err);
    return answer.ok;
  }

  // Opens a card as the connect screen does: the page then reads it.
  async openCard(root) {
    await this.waitFor(() => this.execute("return !!window.tessaryTest"));
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.tessaryTest.openCard(arguments[0]).then(done, (err) => done("error: " + String(err)));`,
      [root],
    );
  }

  // Runs a test hook of the page by name and gives its (awaited) result.
  hook(name, ...args) {
    return this.hookWithin(HANG_GUARD_MS, name, ...args);
  }

  // The same for a hook that may take longer (a benchmark).
  async hookWithin(timeoutMs, name, ...args) {
    await this.waitFor(() => this.execute("return !!window.tessaryTest"));
    await this.call("POST", "/timeouts", { script: timeoutMs });
    const answer = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve(window.tessaryTest[arguments[0]](...arguments[1])).then(
         (ok) => done({ ok }), (err) => done({ err: String(err) }));`,
      [name, args],
      timeoutMs + 5000,
    );
    if ("err" in answer) throw new Error(answer.err);
    return answer.ok;
  }

  // Connects a card as the connect button does, and waits for the main layout.
  async connect(root) {
    await this.waitFor(() => this.execute("return !!window.tessaryTest"));
    const reply = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.tessaryTest.connectWith(arguments[0]).then(done, (err) => done("error: " + String(err)));`,
      [root],
    );
    if (reply === root) await this.waitForSelector(".sidebar");
    return reply;
  }

  // Chooses a view in the sidebar and waits until it is shown.
  async goToView(view, timeoutMs) {
    const entry = `.sidebar__entry[data-view="${view}"]`;
    await this.click(entry);
    await this.waitFor(
      () =>
        this.execute(
          `return !!document.querySelector(arguments[0] + ".sidebar__entry--active")
             && !document.querySelector(".layout__content > .loader")`,
          [entry],
        ),
      timeoutMs,
    );
  }

  async waitForSelector(css, timeoutMs) {
    return this.waitFor(async () => {
      const found = await this.execute("return document.querySelector(arguments[0]) !== null", [css]);
      return found || null;
    }, timeoutMs);
  }

  // The visible texts of every element the selector matches, in page order.
  texts(css) {
    return this.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText)", [css]);
  }

  async find(css) {
    const element = await this.waitFor(async () => {
      try {
        return await this.call("POST", "/element", { using: "css selector", value: css });
      } catch {
        return null;
      }
    });
    return Object.values(element)[0];
  }

  // Runs `use` on the element `css` finds; when the page replaced that
  // element between the look and the use (a redraw), on the one it holds now.
  async onElement(css, use) {
    for (;;) {
      const element = await this.find(css);
      try {
        return await use(element);
      } catch (error) {
        if (!/stale element reference/.test(error.message)) throw error;
      }
    }
  }

  // A click the driver refuses says what the window showed, and what lay on
  // the element's centre, for the reader of a failed run.
  click(css) {
    return this.onElement(css, async (element) => {
      try {
        return await this.call("POST", `/element/${element}/click`, {});
      } catch (error) {
        if (!/not interactable|click intercepted/.test(error.message)) throw error;
        const place = await this.execute(
          `const element = document.querySelector(arguments[0]);
           const box = element?.getBoundingClientRect();
           const top = box && document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
           return box ? [box.x, box.y, box.width, box.height].map(Math.round).join(",") + " in " + innerWidth + "x" + innerHeight + " scrolled " + scrollY + ", on top " + (top ? top.tagName.toLowerCase() + "." + String(top.className) : "nothing") : "not found";`,
          [css],
        ).catch(() => "unknown");
        error.message += `; ${css} at ${place}${await this.evidence("click-refused")}`;
        throw error;
      }
    });
  }

  text(css) {
    return this.onElement(css, (element) => this.call("GET", `/element/${element}/text`));
  }

  // Keeps the page's main thread busy for `busyMs` of every `periodMs`, as a
  // loaded machine does, until the returned function is called: for the
  // tests of what a slow page must not lose or show too early.
  async slowDown(busyMs = 30, periodMs = 40) {
    await this.execute(
      `window.__tessarySlowDown = setInterval(() => {
         const end = performance.now() + arguments[0];
         while (performance.now() < end);
       }, arguments[1]);`,
      [busyMs, periodMs],
    );
    return () => this.execute("clearInterval(window.__tessarySlowDown)");
  }

  // Polls until fn returns a truthy value.
  async waitFor(fn, timeoutMs) {
    const deadline = Date.now() + guarded(timeoutMs);
    for (;;) {
      const value = await fn();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}${await this.evidence("timed-out")}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  }

  // What the window showed when a wait gave up, for the reader of a failed
  // run: a screenshot and the page's text beside the other artifacts.
  async evidence(name) {
    const dir = process.env.TESSARY_ARTIFACTS;
    if (!dir) return "";
    try {
      const file = join(dir, `${name}-${process.pid}-${Date.now()}`);
      mkdirSync(dir, { recursive: true });
      const png = await this.call("GET", "/screenshot", undefined, 10000);
      writeFileSync(`${file}.png`, Buffer.from(png, "base64"));
      writeFileSync(`${file}.txt`, await this.execute("return document.body.innerText"));
      return ` (the window then: ${file}.png and .txt)`;
    } catch {
      return "";
    }
  }

  // Waits until the page has drawn two more frames (once its fonts are
  // there), so that what it was asked to do is on screen.
  nextFrames() {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
    );
  }

  // Saves a PNG of the window once the pictures in sight have loaded and are
  // decoded, after two animation frames, so it shows the latest state:
  // build/screenshots/<name>.png when run by the build. A picture that is in
  // the page but still on its way would show as an empty frame.
  async screenshot(name) {
    await this.waitFor(() =>
      this.executeAsync(
        `const done = arguments[arguments.length - 1];
         const inSight = [...document.images].filter((image) => {
           const box = image.getBoundingClientRect();
           return box.width > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
         });
         if (!inSight.every((image) => image.complete)) done(false);
         else Promise.all(inSight.map((image) => (image.naturalWidth ? image.decode().catch(() => {}) : null))).then(() => done(true));`,
      ),
    );
    await this.nextFrames();
    const png = await this.call("GET", "/screenshot");
    const dir = process.env.TESSARY_SCREENSHOTS ?? fileURLToPath(new URL("../../build/screenshots", import.meta.url));
    mkdirSync(dir, { recursive: true });
    const file = join(dir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  // Ends the session; `inspect(home)` may look at the app's folders before they are removed.
  async stop(inspect) {
    const app = childPids(this.driver.pid);
    try {
      await this.call("DELETE", "");
      // Let the application finish its exit (it writes its caches) before the driver goes.
      const deadline = Date.now() + 15000;
      while (app.some(isAlive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    } finally {
      this.driver.kill();
      await new Promise((resolve) => {
        if (this.driver.exitCode !== null) resolve();
        else this.driver.once("exit", resolve);
      });
      this.bus.stop();
      try {
        await inspect?.(this.home);
      } finally {
        // The web process may still be exiting; a folder left in /tmp fails no test.
        try {
          rmSync(this.home, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
        } catch (error) {
          console.warn(`could not remove ${this.home}: ${error.message}`);
        }
      }
    }
  }
}
