// The two secrets of the local settings in the real window, with a real
// Secret Service (gnome-keyring on a session bus of the test's own) and
// without a reachable one, starting from the plain files of an older version.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { IDENTIFIER, makeFixtureCard, start } from "./harness.mjs";

const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/tessary-test-bus" };
const OLD_FILES = {
  "github-token-atom": { value: "ghp_plain_old" },
  mister_creds: { host: "10.0.0.2", user: "root", password: "hunter2" },
};

const card = makeFixtureCard();
const keyrings = [];
after(() => {
  for (const keyring of keyrings) keyring.stop();
  card.cleanup();
});

// A session bus without activation (nothing else answers for the Secret
// Service) and an unlocked keyring on it.
async function startKeyring() {
  const folder = mkdtempSync(join(tmpdir(), "tessary-keyring-"));
  chmodSync(folder, 0o700);
  const config = join(folder, "bus.conf");
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${folder}</listen>` +
      `<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const bus = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1", "--syslog-only"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    bus.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    bus.on("exit", () => reject(new Error("dbus-daemon ended")));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: folder, XDG_DATA_HOME: join(folder, "data") };
  mkdirSync(env.XDG_DATA_HOME);
  const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env,
    stdio: ["pipe", "ignore", "inherit"],
  });
  daemon.stdin.end("test-password");
  const keyring = {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    stop() {
      daemon.kill();
      bus.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
  keyrings.push(keyring);
  for (let i = 0; i < 200; i++) {
    const probe = spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"], { env });
    if (probe.status === 0) return keyring;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the keyring never answered on the test's bus");
}

function settingsOf(home) {
  const folder = join(home, "data", IDENTIFIER);
  return Object.fromEntries(
    readdirSync(folder)
      .filter((file) => file.endsWith(".json"))
      .map((file) => [file.slice(0, -".json".length), JSON.parse(readFileSync(join(folder, file), "utf8"))]),
  );
}

const settingFile = (app, name) => JSON.parse(readFileSync(join(app.home, "data", IDENTIFIER, `${name}.json`), "utf8"));
const tokenField = (app) => app.execute(`return document.querySelector('input[aria-label="Github Token"]')?.value ?? null`);
const notices = (app) => app.texts(".plain-secret__text, .settings__not-stored");

async function showSettings(app) {
  assert.equal(await app.connect(card.root), card.root);
  await app.goToView("Settings");
  await app.waitFor(async () => (await tokenField(app)) !== null);
}

async function showMisterLogin(app) {
  await app.goToView("Saves");
  await app.execute("[...document.querySelectorAll('.controls__button')].find((b) => b.innerText === 'MiSTer Sync').click()");
  await app.waitForSelector(".mister-login");
}

test("without a reachable keyring the old plain secrets keep working, and each leaves its file on request", async () => {
  const app = await start({ env: NO_BUS, settings: OLD_FILES });
  try {
    await showSettings(app);
    assert.equal(await tokenField(app), "ghp_plain_old");
    await app.waitFor(async () => (await notices(app)).length > 0);
    assert.deepEqual(await notices(app), [
      "Your token is still saved as plain text in a settings file on this computer, because no credential store is available to keep it safe. It works as before.",
    ]);
    await app.execute(`document.querySelector(".settings .plain-secret").scrollIntoView({ block: "center" })`);
    await app.screenshot("settings-token-plain-file-light");
    await app.click(".settings .plain-secret__remove");
    await app.waitFor(async () => JSON.stringify(settingFile(app, "github-token-atom")) === "{}");
    await app.waitFor(async () => (await notices(app))[0]?.startsWith("Not stored"));
    assert.equal(await tokenField(app), "ghp_plain_old", "the token still works for this run");

    await showMisterLogin(app);
    assert.equal(await app.execute(`return document.querySelector('.mister-login input[name="password"]').value`), "hunter2");
    await app.waitForSelector(".mister-login .plain-secret");
    await app.screenshot("mister-password-plain-file-light");
    await app.click(".mister-login .plain-secret__remove");
    await app.waitFor(async () => settingFile(app, "mister_creds").password === undefined);
    assert.deepEqual(settingFile(app, "mister_creds"), { host: "10.0.0.2", user: "root" });
    await app.waitFor(async () => !(await app.execute("return !!document.querySelector('.mister-login .plain-secret')")));
  } finally {
    await app.stop();
  }
});

test("with a keyring the old plain secrets move into it and leave their files", async () => {
  const keyring = await startKeyring();
  const app = await start({ env: keyring.env, settings: OLD_FILES });
  try {
    await showSettings(app);
    assert.equal(await tokenField(app), "ghp_plain_old");
    await app.waitFor(async () => JSON.stringify(settingFile(app, "github-token-atom")) === "{}");
    assert.deepEqual(await notices(app), []);
    assert.equal(await app.invoke("plugin:credentials|get", { name: "github-token-atom" }), "ghp_plain_old");
    await showMisterLogin(app);
    assert.equal(await app.execute(`return document.querySelector('.mister-login input[name="password"]').value`), "hunter2");
    assert.deepEqual(settingFile(app, "mister_creds"), { host: "10.0.0.2", user: "root" });
    assert.equal(await app.invoke("plugin:credentials|get", { name: "mister_creds" }), "hunter2");
    assert.equal(await app.execute("return !!document.querySelector('.plain-secret')"), false);
  } finally {
    await app.stop();
  }
});

test("a plain secret kept while no keyring answered moves once one does", async () => {
  let left;
  const first = await start({ env: NO_BUS, settings: OLD_FILES });
  try {
    await showSettings(first);
    await first.waitFor(async () => (await notices(first)).length > 0);
  } finally {
    await first.stop((home) => {
      left = settingsOf(home);
    });
  }
  assert.deepEqual(left["github-token-atom"], OLD_FILES["github-token-atom"]);
  const keyring = await startKeyring();
  const app = await start({ env: keyring.env, settings: left });
  try {
    await showSettings(app);
    await app.waitFor(async () => JSON.stringify(settingFile(app, "github-token-atom")) === "{}");
    assert.equal(await app.invoke("plugin:credentials|get", { name: "github-token-atom" }), "ghp_plain_old");
    assert.equal(await tokenField(app), "ghp_plain_old");
    assert.deepEqual(await notices(app), []);
  } finally {
    await app.stop();
  }
});
