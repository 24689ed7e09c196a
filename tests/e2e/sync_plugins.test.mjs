// The MiSTer sync screen and the plug-ins view in the real window. The MiSTer
// is vsftpd on 127.0.0.1:21, which needs a network of our own: the file runs
// itself again inside one (as root, since vsftpd changes to its own users).
// Plug-in releases come from a loopback https server with its own certificate.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { listenHttps, makeFixtureCard, start } from "./harness.mjs";

const self = fileURLToPath(import.meta.url);
const inOwnNetwork = process.env.TESSARY_E2E_OWN_NETWORK === "1";
const canRunVsftpd = process.getuid?.() === 0 && spawnSync("sh", ["-c", "command -v /usr/sbin/vsftpd && command -v ip && command -v unshare"]).status === 0;

if (!inOwnNetwork) {
  test("in a network of its own", { skip: canRunVsftpd ? false : "vsftpd needs root, ip and unshare" }, () => {
    // Run as a plain program: the test runner does not nest.
    const { NODE_TEST_CONTEXT: _runner, ...env } = process.env;
    const run = spawnSync("unshare", ["-n", "--", "sh", "-c", 'ip link set lo up && exec node "$0"', self], {
      env: { ...env, TESSARY_E2E_OWN_NETWORK: "1" },
      stdio: "inherit",
    });
    assert.equal(run.status, 0, "the tests inside the private network pass");
  });
}

// The FTP user owns what it may replace.
function ftpIds() {
  const line = readFileSync("/etc/passwd", "utf8").split("\n").find((entry) => entry.startsWith("ftp:"));
  const [, , uid, gid] = line?.split(":") ?? [];
  return line ? { uid: Number(uid), gid: Number(gid) } : null;
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => socket.end(() => resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

// vsftpd with an anonymous, writable "/media/fat/saves" tree.
async function startVsftpd(files) {
  const base = mkdtempSync(join(tmpdir(), "tessary-vsftpd-"));
  const saves = join(base, "root/media/fat/saves");
  const ids = ftpIds();
  const own = (path) => ids && chownSync(path, ids.uid, ids.gid);
  // The FTP user must reach the tree whatever the umask of the run.
  const openUp = (folder, top) => {
    for (let path = folder; path !== dirname(top); path = dirname(path)) chmodSync(path, 0o755);
  };
  mkdirSync(saves, { recursive: true });
  mkdirSync(join(base, "empty"));
  openUp(saves, base);
  own(saves);
  for (const [path, { content, mtime }] of Object.entries(files)) {
    const full = join(saves, path);
    mkdirSync(join(full, ".."), { recursive: true });
    openUp(dirname(full), saves);
    own(join(full, ".."));
    writeFileSync(full, content, { mode: 0o644 });
    chmodSync(full, 0o644);
    own(full);
    if (mtime) utimesSync(full, mtime, mtime);
  }
  writeFileSync(
    join(base, "vsftpd.conf"),
    [
      "listen=YES",
      "listen_address=127.0.0.1",
      "listen_port=21",
      "background=NO",
      "seccomp_sandbox=NO",
      "anonymous_enable=YES",
      "local_enable=NO",
      `anon_root=${join(base, "root")}`,
      "write_enable=YES",
      "anon_upload_enable=YES",
      "anon_other_write_enable=YES",
      "anon_umask=022",
      "pasv_enable=YES",
      "pasv_min_port=40000",
      "pasv_max_port=40999",
      `secure_chroot_dir=${join(base, "empty")}`,
      "xferlog_enable=NO",
      "dirmessage_enable=NO",
      "use_localtime=NO",
      "",
    ].join("\n"),
  );
  const server = spawn("/usr/sbin/vsftpd", [join(base, "vsftpd.conf")], { stdio: "ignore", detached: true });
  // Ready once it answers; one that ended never will.
  const deadline = Date.now() + 60000;
  while (!(await portAnswers(21))) {
    if (server.exitCode !== null || server.signalCode !== null) throw new Error(`vsftpd ended (${server.exitCode ?? server.signalCode}) before it answered`);
    if (Date.now() > deadline) throw new Error("vsftpd did not answer on port 21");
    await new Promise((r) => setTimeout(r, 10));
  }
  return {
    saves,
    read: (path) => readFileSync(join(saves, path), "utf8"),
    stop() {
      try {
        process.kill(-server.pid, "SIGTERM");
      } catch {}
      rmSync(base, { recursive: true, force: true });
    },
  };
}

const platform = (name) => JSON.stringify({ platform: { category: "Handheld", name, manufacturer: "Maker", year: 1989 } });

const CARD_FILES = {
  "Platforms/gb.json": platform("Game Boy"),
  "Platforms/gbc.json": platform("Game Boy Color"),
  "Platforms/genesis.json": platform("Genesis"),
  "Platforms/arcade.json": platform("Arcade"),
  "Saves/gb/Tetris.sav": "card tetris",
  "Saves/gbc/Zelda.sav": "card zelda",
  "Saves/genesis/Sonic.sav": "card sonic",
  "Saves/arcade/Pong.sav": "card pong",
};

const MISTER_FILES = {
  "GAMEBOY/Tetris.sav": { content: "mister tetris, a later run", mtime: 1700000000 },
  "SNES/Mario.sav": { content: "mister mario", mtime: 1700000000 },
  "Genesis/.keep": { content: "" },
  "MegaDrive/.keep": { content: "" },
  "GBA/.keep": { content: "" },
};

// The screen as the user reaches it: Saves, then "MiSTer Sync".
async function openSyncScreen(app, card) {
  assert.equal(await app.connect(card.root), card.root);
  await app.goToView("Saves");
  await app.waitForSelector(".controls__button");
  await app.execute("[...document.querySelectorAll('.controls__button')].find((b) => b.innerText === 'MiSTer Sync').click()");
  await app.waitForSelector(".mister-login");
}

async function logIn(app) {
  const password = await app.find('.mister-login input[name="password"]');
  await app.call("POST", `/element/${password}/value`, { text: "guest" });
  await app.click(".mister-login__connect");
  await app.waitFor(async () => (await app.text(".mister-sync__log")).includes("Connected!"), 15000);
  await app.waitForSelector(".mister-saves__save");
}

async function selectSave(app, save) {
  await app.execute(
    "[...document.querySelectorAll('.mister-saves__save')].find((b) => b.innerText === arguments[0]).click()",
    [save],
  );
  await app.waitForSelector(".mister-status");
  await app.waitFor(async () => (await app.text(".mister-status__path")) === save);
}

const statusTexts = async (app) => (await app.texts(".mister-status__side")).map((text) => text.trimEnd());
const copyControls = (app) =>
  app.execute("return [...document.querySelectorAll('.mister-status__copy')].map((c) => c.className)");

const crc32 = (text) => {
  let crc = ~0;
  for (const byte of Buffer.from(text)) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ((~crc) >>> 0).toString(16);
};

if (inOwnNetwork) {
  const settings = { mister_creds: { host: "127.0.0.1", user: "anonymous" } };

  test("a wrong address shows why and brings the login back", async () => {
    const card = makeFixtureCard(CARD_FILES);
    const app = await start({ settings: { mister_creds: { host: "127.0.0.1", user: "anonymous" } } });
    try {
      await openSyncScreen(app, card);
      await app.screenshot("mister-login");
      await app.click(".mister-login__connect");
      await app.waitFor(async () => (await app.text(".mister-sync__log")).includes("Error: "), 15000);
      assert.deepEqual((await app.text(".mister-sync__log")).split("\n"), [
        "Error: Connection error: Connection refused (os error 111)",
        "Connecting to 127.0.0.1:21...",
      ]);
      await app.waitForSelector(".mister-login");
    } finally {
      await app.stop();
      card.cleanup();
    }
  });

  test("log in, compare by CRC-32 and copy both ways", async () => {
    const card = makeFixtureCard(CARD_FILES);
    const mister = await startVsftpd(MISTER_FILES);
    const answers = join(card.root, "..", `dialog-answers-${process.pid}.json`);
    writeFileSync(answers, JSON.stringify([{ button: "Yes" }]));
    const app = await start({ settings, env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers } });
    try {
      await openSyncScreen(app, card);
      // A busy page reads the platform files late: each header shows its id
      // until its name has been read, then the name.
      const speedUp = await app.slowDown();
      await logIn(app);
      const names = ["ARCADE", "GAME BOY", "GAME BOY COLOR", "GENESIS"];
      await app.waitFor(async () => (await app.texts(".mister-saves__platform")).join() === names.join()).catch(async () =>
        assert.deepEqual(await app.texts(".mister-saves__platform"), names),
      );
      await speedUp();
      await app.screenshot("mister-connected");

      // The MiSTer's copy differs: both controls, drawn as arrows.
      await selectSave(app, "gb/Tetris.sav");
      await app.waitFor(async () => (await statusTexts(app))[1].includes(crc32(MISTER_FILES["GAMEBOY/Tetris.sav"].content)));
      const [pocketSide, misterSide] = await statusTexts(app);
      assert.match(pocketSide, new RegExp(`^Pocket\ngb/Tetris.sav\n.+\n${crc32("card tetris")}$`));
      assert.match(misterSide, /^MiSTer\nGAMEBOY\/Tetris.sav\n.+\n[0-9a-f]+$/);
      assert.deepEqual(await copyControls(app), [
        "mister-status__copy mister-status__copy--to_pocket",
        "mister-status__copy mister-status__copy--to_mister",
      ]);
      await app.screenshot("mister-unequal");

      // To the card, after the question about replacing a different save.
      await app.click(".mister-status__copy--to_pocket");
      await app.waitFor(async () => (await app.text(".mister-sync__log")).includes("MiSTer -> "), 15000);
      assert.equal(
        (await app.text(".mister-sync__log")).split("\n")[0],
        `Copied /media/fat/saves/GAMEBOY/Tetris.sav MiSTer -> ${card.root}/Saves/gb/Tetris.sav Pocket`,
      );
      assert.equal(readFileSync(join(card.root, "Saves/gb/Tetris.sav"), "utf8"), MISTER_FILES["GAMEBOY/Tetris.sav"].content);
      await app.waitForSelector(".mister-status--equal");
      assert.deepEqual(await copyControls(app), [
        "mister-status__copy mister-status__copy--equal mister-status__copy--to_pocket",
        "mister-status__copy mister-status__copy--equal mister-status__copy--to_mister",
      ]);
      await app.screenshot("mister-equal");

      // A save the MiSTer lacks: only the copy to it, into the mapped folder.
      await selectSave(app, "gbc/Zelda.sav");
      await app.waitFor(async () => (await statusTexts(app))[1].includes("Not found"));
      assert.equal((await statusTexts(app))[1], "MiSTer\nGAMEBOY/Zelda.sav\nNot found");
      assert.deepEqual(await copyControls(app), ["mister-status__copy mister-status__copy--to_mister"]);
      await app.click(".mister-status__copy--to_mister");
      await app.waitFor(async () => (await app.text(".mister-sync__log")).includes("Pocket -> /media/fat/saves/GAMEBOY/Zelda.sav"), 15000);
      assert.equal(mister.read("GAMEBOY/Zelda.sav"), "card zelda");
      await app.waitForSelector(".mister-status--equal");

      // Two mapped folders: the choice names the target.
      await selectSave(app, "genesis/Sonic.sav");
      await app.waitForSelector(".mister-status__folder");
      assert.equal((await statusTexts(app))[1].split("\n")[1], "Genesis/Sonic.sav");
      await app.execute(
        `const select = document.querySelector('.mister-status__folder');
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'MegaDrive');
         select.dispatchEvent(new Event('change', { bubbles: true }));`,
      );
      await app.waitFor(async () => (await statusTexts(app))[1].split("\n")[1] === "MegaDrive/Sonic.sav");

      await selectSave(app, "arcade/Pong.sav");
      await app.waitFor(async () => (await statusTexts(app))[1] === "arcade is not mapped");
      assert.deepEqual(await copyControls(app), []);
    } finally {
      await app.stop();
      mister.stop();
      card.cleanup();
      rmSync(answers, { force: true });
    }
  });

  // Dark, with the mapping editor: a drag makes a join, Clear empties the mapping.
  test("the mapping editor joins by dragging, and Clear unmaps every save", async () => {
    const card = makeFixtureCard(CARD_FILES);
    const mister = await startVsftpd(MISTER_FILES);
    const app = await start({ settings, env: { GTK_THEME: "Adwaita:dark" } });
    try {
      await openSyncScreen(app, card);
      await app.screenshot("mister-login-dark");
      await logIn(app);
      await selectSave(app, "gb/Tetris.sav");
      await app.waitForSelector(".mister-status__copy");
      await app.screenshot("mister-unequal-dark");

      await app.click(".mister-sync__toolbar .controls__button");
      await app.waitForSelector('.mister-mapping__item[data-name="SNES"]');
      assert.deepEqual(await app.texts(".mister-mapping__item--mister"), ["GAMEBOY", "GBA", "Genesis", "MegaDrive", "SNES"]);
      assert.deepEqual(await app.texts(".mister-mapping__item--pocket"), ["arcade", "gb", "gbc", "genesis"]);
      await app.screenshot("mister-mapping-dark");

      // From SNES to the canvas's left edge beside "arcade", then one that ends mid-way.
      const drag = (name, toward, dx) =>
        app.execute(
          `const [name, toward, dx] = arguments;
           const from = document.querySelector('.mister-mapping__item[data-name="' + name + '"]');
           const target = document.querySelector('.mister-mapping__item[data-name="' + toward + '"]').getBoundingClientRect();
           const canvas = document.querySelector('.mister-mapping__canvas').getBoundingClientRect();
           const at = { clientX: canvas.left + (dx < 0 ? canvas.width + dx : dx), clientY: target.top + target.height / 2, bubbles: true };
           from.dispatchEvent(new MouseEvent('mousedown', { ...at, bubbles: true }));
           return new Promise((resolve) => requestAnimationFrame(() => {
             window.dispatchEvent(new MouseEvent('mousemove', at));
             window.dispatchEvent(new MouseEvent('mouseup', at));
             resolve(true);
           }));`,
          [name, toward, dx],
        );
      await drag("SNES", "arcade", 10);
      await drag("SNES", "gb", 80);
      const stored = (home) => JSON.parse(readFileSync(join(home, "data/dev.tessary.app/mister_save_mapping.json"), "utf8"));
      await app.waitFor(() => {
        try {
          return stored(app.home).length === 19;
        } catch {
          return false;
        }
      });
      assert.deepEqual(stored(app.home).at(-1), { pocket: "arcade", mister: "SNES" });

      await app.execute("[...document.querySelectorAll('.mister-mapping button')].find((b) => b.innerText === 'Clear').click()");
      await app.waitFor(() => stored(app.home).length === 0);
      await app.execute("[...document.querySelectorAll('.mister-mapping button')].find((b) => b.innerText === 'Close').click()");
      await app.waitFor(async () => (await app.execute("return document.querySelector('.mister-mapping')")) === null);
      await app.waitFor(async () => (await statusTexts(app))[1] === "gb is not mapped");
    } finally {
      await app.stop();
      mister.stop();
      card.cleanup();
    }
  });
}

// The code-hosting site and its interface on one https server: the releases
// of each repository (newest first) and their two assets.
async function startReleaseServer(plugins) {
  const requests = [];
  let base;
  const hosted = await listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    requests.push(path);
    const release = (repo) => ({
      tag_name: "v1.0.0",
      published_at: "2026-01-02T03:04:05Z",
      assets: ["plugin.wasm", "plugin.json"].map((name) => ({ name, browser_download_url: `${base}/files/${repo}/${name}` })),
    });
    let match;
    if ((match = /^\/repos\/tester\/([^/]+)\/releases(\/latest)?$/.exec(path)) && plugins[match[1]]) {
      response.setHeader("content-type", "application/json");
      return response.end(JSON.stringify(match[2] ? release(match[1]) : [release(match[1])]));
    }
    if ((match = /^\/files\/([^/]+)\/(plugin\.wasm|plugin\.json)$/.exec(path)) && plugins[match[1]]) {
      const { module, info } = plugins[match[1]];
      return response.end(match[2] === "plugin.wasm" ? readFileSync(module) : JSON.stringify(info));
    }
    response.statusCode = 404;
    response.end("[]");
  });
  base = hosted.url;
  return { base, requests, close: hosted.close };
}

const fixtures = join(dirname(process.env.TESSARY_BINARY ?? "build/tessary"), "plugin_fixtures");
const PLUGINS = {
  choice: {
    module: join(fixtures, "choice.wasm"),
    info: { name: "Colour Picker", description: "Asks for a colour and prints it.", allowed_hosts: [] },
  },
  text: {
    module: join(fixtures, "text.wasm"),
    info: { name: "Name Asker", description: "Asks for a name.", allowed_hosts: [] },
  },
};

// Moves WebDriver to the window whose page is at `path`.
async function switchToPage(app, path, timeoutMs = 10000) {
  return app.waitFor(async () => {
    for (const handle of await app.call("GET", "/window/handles")) {
      await app.call("POST", "/window", { handle });
      if ((await app.execute("return location.pathname")) === path) return handle;
    }
    return null;
  }, timeoutMs);
}

const handles = (app) => app.call("GET", "/window/handles");
// The title bar's close button, as the native side tells the page.
// As the bridge's relay hands the page a native event.
const requestClose = (app) =>
  app.execute(
    `window.dispatchEvent(new CustomEvent("tessary:event", { detail: { event: "tessary://close-requested", payload: { label: "x" } } }))`,
  );

const pluginTests = (dark) => async () => {
  const releases = await startReleaseServer(PLUGINS);
  const card = makeFixtureCard({
    "Cores/tester.Core/updaters.json": JSON.stringify({ plugins: [`${releases.base}/tester/text`] }),
  });
  const answers = join(tmpdir(), `tessary-dialog-answers-${process.pid}-${dark ? "dark" : "light"}.json`);
  writeFileSync(answers, JSON.stringify([{ button: "Yes" }, { button: "Yes" }, { button: "Yes" }]));
  const app = await start({
    hosts: { code_hosting: releases.base, code_hosting_api: releases.base },
    env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers, ...(dark ? { GTK_THEME: "Adwaita:dark" } : {}) },
  });
  const suffix = dark ? "-dark" : "";
  const main = async () => switchToPage(app, "/index.html");
  try {
    assert.equal(await app.connect(card.root), card.root);
    await app.goToView("Plugins");
    await app.waitForSelector(".plugin-tile--install");
    assert.deepEqual(await app.texts(".plugins__core"), ["tester.Core"]);
    assert.deepEqual(await app.texts(".plugin-tile--install"), ["tester/text"]);

    // The add dialog: a wrong address, then one with www. and a final "/", stored as typed.
    await app.click(".controls__button");
    const field = await app.find(".add-plugin__address");
    await app.call("POST", `/element/${field}/value`, { text: "https://example.com/tester/choice" });
    await app.click('.add-plugin button[type="submit"]');
    await app.waitFor(async () => (await app.text(".add-plugin__error")) === "No valid plugin found at that URL");
    await app.screenshot(`plugins-add${suffix}`);
    await app.call("POST", `/element/${field}/clear`, {});
    const typed = `${releases.base.replace("https://", "https://www.")}/tester/choice/`;
    await app.call("POST", `/element/${field}/value`, { text: typed });
    await app.click('.add-plugin button[type="submit"]');
    await app.waitForSelector(".plugins__item", 20000);
    assert.deepEqual(JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8")).plugins, [typed]);
    assert.equal((await app.texts(".plugins__name"))[0], "Colour Picker v1.0.0");
    assert.ok(existsSync(join(app.home, "data/dev.tessary.app/tester-choice/plugin.wasm")));
    await app.screenshot(`plugins-installed${suffix}`);

    // Run it in its window and answer its question.
    await app.click(".plugins__play");
    await app.waitForSelector(".plugins__play--running");
    await switchToPage(app, "/plugin/tester-choice");
    await app.waitFor(async () => (await app.texts(".plugin-window__choices button")).join() === "red,blue", 20000);
    assert.equal(await app.text(".plugin-window__query"), "Pick one");
    await app.screenshot(`plugin-window-question${suffix}`);
    await app.execute("[...document.querySelectorAll('.plugin-window__choices button')].find((b) => b.innerText === 'blue').click()");
    await app.waitForSelector(".plugin-window__finished", 20000);
    assert.match(await app.text(".plugin-window__log"), /blue/);
    await app.screenshot(`plugin-window-finished${suffix}`);

    // After "Exit" a close goes at once, and the play control loses its mark.
    await requestClose(app);
    await app.waitFor(async () => (await handles(app)).length === 1);
    await main();
    await app.waitFor(async () => (await app.execute("return document.querySelector('.plugins__play--running')")) === null);

    // Closing while the question is shown stops the run; the window goes.
    await app.click(".plugins__play");
    await switchToPage(app, "/plugin/tester-choice");
    await app.waitForSelector(".plugin-window__choices button", 20000);
    await requestClose(app);
    await app.waitFor(async () => (await handles(app)).length === 1, 15000);
    await main();

    // A window destroyed by the native side says nothing itself: the mark
    // still goes, and the plug-in runs again in a new window. (A page whose
    // process dies ends the driver's session, so that way is tested natively.)
    const openQuestion = async () => {
      await app.click(".plugins__play");
      await app.waitForSelector(".plugins__play--running");
      await switchToPage(app, "/plugin/tester-choice");
      await app.waitForSelector(".plugin-window__choices button", 20000);
    };
    await openQuestion();
    await main();
    await app.invoke("plugin:window|destroy", { label: "plugin-tester-choice" });
    await app.waitFor(async () => (await handles(app)).length === 1, 15000);
    await app.waitFor(async () => (await app.execute("return document.querySelector('.plugins__play--running')")) === null, 15000);
    await openQuestion();
    await requestClose(app);
    await app.waitFor(async () => (await handles(app)).length === 1, 15000);
    await main();

    // A suggested plug-in, once clicked, installs and leaves the suggestions.
    await app.click(".plugin-tile--install");
    await app.waitFor(async () => (await app.texts(".plugins__item")).length === 2, 20000);
    assert.equal(await app.execute("return document.querySelector('.plugin-tile--install')"), null);

    // A plug-in that answers "Kill" with another question keeps its window,
    // asking nothing, until the user closes it again: that close asks and stops it.
    await app.execute(
      "[...document.querySelectorAll('.plugins__item')].find((item) => item.innerText.includes('Name Asker')).querySelector('.plugins__play').click()",
    );
    await switchToPage(app, "/plugin/tester-text");
    await app.waitFor(async () => (await app.execute("return document.querySelector('.plugin-window__query')?.innerText")) === "Your name?", 20000);
    await requestClose(app);
    await app.waitFor(async () => (await app.text(".plugin-window__log")).includes('"Kill"'), 20000);
    await app.waitForSelector("#plugin-answer");
    const answersLeft = () => JSON.parse(readFileSync(answers, "utf8")).length;
    assert.equal(answersLeft(), 3, "no question was asked");
    assert.equal((await handles(app)).length, 2);
    await requestClose(app);
    await app.waitFor(async () => (await handles(app)).length === 1, 15000);
    assert.equal(answersLeft(), 2, "the second close asked once");
    await main();
    await app.waitFor(async () => (await app.execute("return document.querySelector('.plugins__play--running')")) === null, 15000);

    // Remove asks, then the plug-in and its folder go.
    await app.click(".plugins__remove");
    await app.waitFor(async () => (await app.texts(".plugins__item")).length === 1, 15000);
    assert.equal(existsSync(join(app.home, "data/dev.tessary.app/tester-choice")), false);
    assert.deepEqual(JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8")).plugins, [`${releases.base}/tester/text`]);
  } finally {
    await app.stop();
    releases.close();
    card.cleanup();
    rmSync(answers, { force: true });
  }
};

if (!inOwnNetwork) {
  test("plug-ins: add, install, run, answer, close and remove", pluginTests(false));
  test("plug-ins, dark", pluginTests(true));
}
