// The Platforms and Firmware views in the real window, on a fixture card,
// with the maker's firmware site on a loopback server; light and dark.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, start } from "./harness.mjs";

const FIRMWARE = Buffer.alloc(96 * 1024, 7);
const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

const HOSTILE_NOTES = `<h3>What's new</h3>
  <p>Faster boot. <img src="x" onerror="window.pwned = 1"></p>
  <script>window.pwned = 2</script>
  <ul><li>Library fixes</li><li><a href="javascript:window.pwned = 3">Sneaky</a></li></ul>
  <iframe src="http://127.0.0.1:9/frame"></iframe>`;

// The maker's list and detail records; 2.3 downloads slowly, in chunks, so
// its progress shows; 2.0 announces a digest its file does not have.
function releases(base) {
  const details = {
    "2.3": { download_url: `${base}/files/pocket_firmware_2_3.bin`, md5: md5(FIRMWARE), notes: HOSTILE_NOTES, date: "2024-09-01T10:00:00Z" },
    "2.2": { download_url: `${base}/files/pocket_firmware_2_2.bin`, md5: md5(FIRMWARE), notes: "<p>Stable.</p>", date: "2024-05-01T10:00:00Z" },
    "2.1": { download_url: null, md5: null, notes: "<p>No file for this one.</p>", date: "2024-02-01T10:00:00Z" },
    "2.0": { download_url: `${base}/files/pocket_firmware_2_0.bin`, md5: "0".repeat(32), notes: "<p>Old.</p>", date: "2023-11-01T10:00:00Z" },
  };
  return details;
}

function startFirmwareSite() {
  const server = createServer((request, response) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    const all = releases(base);
    const path = new URL(request.url, base).pathname;
    if (path === "/support/pocket/firmware/list") {
      // Not in date order: the view sorts.
      const list = ["2.1", "2.3", "2.0", "2.2"].map((version) => ({ version, product: "pocket", publishedAt: all[version].date, url: `${base}/v/${version}` }));
      response.end(JSON.stringify(list));
      return;
    }
    const detail = path.match(/^\/support\/pocket\/firmware\/([^/]+)\/details$/);
    if (detail && all[detail[1]]) {
      const release = all[detail[1]];
      response.end(
        JSON.stringify({
          version: detail[1],
          product: "pocket",
          published_at: release.date,
          url: `${base}/v/${detail[1]}`,
          download_url: release.download_url,
          file_size: String(FIRMWARE.length),
          md5: release.md5,
          release_notes_html: release.notes,
        }),
      );
      return;
    }
    if (path.startsWith("/files/")) {
      response.setHeader("content-length", String(FIRMWARE.length));
      const chunk = 6 * 1024;
      let sent = 0;
      const timer = setInterval(() => {
        response.write(FIRMWARE.subarray(sent, sent + chunk));
        sent += chunk;
        if (sent >= FIRMWARE.length) {
          clearInterval(timer);
          response.end();
        }
      }, 200);
      response.on("close", () => clearInterval(timer));
      return;
    }
    response.statusCode = 404;
    response.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

let site;
let answers;
let scratch;

// The next native dialogs are answered with these, in order.
const answerDialogs = (...list) => writeFileSync(answers, JSON.stringify(list));
const pendingAnswers = () => JSON.parse(readFileSync(answers, "utf8")).length;

before(async () => {
  site = await startFirmwareSite();
  scratch = mkdtempSync(join(tmpdir(), "tessary-pf-"));
  answers = join(scratch, "dialog-answers.json");
  answerDialogs();
});
after(() => {
  site?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function openApp(card, { dark = false } = {}) {
  const env = { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers, ...(dark ? { GTK_THEME: "Adwaita:dark" } : {}) };
  const app = await start({ env, hosts: { firmware: site.url, maker_pages: site.url } });
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  assert.equal(await app.connect(card.root), card.root);
  return app;
}

const textOf = (app, css) => app.execute("return document.querySelector(arguments[0])?.innerText ?? null", [css]);
const waitForText = (app, css, pattern) =>
  app.waitFor(async () => pattern.test((await textOf(app, css)) ?? ""), 20000);
const chooseRelease = (app, version) =>
  app.execute(
    `const select = document.querySelector(".firmware__picker");
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    [version],
  );
const binFiles = (root) => readdirSync(root).filter((name) => name.endsWith(".bin"));

test("the firmware view: releases newest first, safe notes, a verified download onto the card, and its removal", async () => {
  const card = makeFixtureCard();
  const app = await openApp(card);
  try {
    await app.goToView("Firmware");
    await waitForText(app, ".firmware__current", /^Current Firmware: v2\.2$/);
    await waitForText(app, ".firmware__notes-title", /^v2\.3 - .+ Release Notes:$/);
    const options = await app.execute("return [...document.querySelectorAll('.firmware__picker option')].map((o) => o.textContent)");
    assert.equal(options[0], "v2.3 (latest)");
    assert.deepEqual(options.slice(1).map((o) => o.split(" ")[0]), ["v2.2", "v2.1", "v2.0"]);
    assert.equal(await textOf(app, ".firmware__status-text"), "No firmware file on the SD card waiting to be installed");
    assert.match(await textOf(app, ".firmware__notes-from"), new RegExp(`^From ${site.url}/support/pocket/firmware/2\\.3$`));
    // The notes keep their text, and nothing of them runs or frames.
    assert.match(await textOf(app, ".firmware__notes-body"), /Library fixes/);
    assert.equal(await app.execute("return document.querySelector('.firmware__notes-body script, .firmware__notes-body iframe, [onerror]') === null"), true);
    assert.equal(await app.execute("return window.pwned === undefined"), true);
    await app.screenshot("firmware-light");

    await app.click(".firmware__choice .button--primary");
    await app.waitForSelector(".firmware__status--downloading .progress-loader", 10000);
    await app.waitFor(async () => (await app.execute("return Number(document.querySelector('.progress-loader')?.getAttribute('aria-valuenow') ?? 0)")) > 0);
    await app.screenshot("firmware-downloading-light");
    await waitForText(app, ".firmware__status-text", /^Firmware pocket_firmware_2_3\.bin is on the SD card$/);
    assert.deepEqual(readFileSync(join(card.root, "pocket_firmware_2_3.bin")), FIRMWARE);
    // A file on the card hides the download, whichever release is chosen.
    await chooseRelease(app, "2.2");
    await waitForText(app, ".firmware__notes-title", /^v2\.2 /);
    assert.equal(await app.execute("return document.querySelector('.firmware__choice .button--primary') === null"), true);
    await app.screenshot("firmware-on-card-light");

    answerDialogs({ button: "Ok" });
    await app.click(".firmware__status--loaded .button--danger");
    await waitForText(app, ".firmware__status-text", /^No firmware file on the SD card/);
    assert.deepEqual(binFiles(card.root), []);
    assert.equal(pendingAnswers(), 0, "the removal was asked first");

    // No file for this release: its notes, no button.
    await chooseRelease(app, "2.1");
    await waitForText(app, ".firmware__notes-body", /No file for this one/);
    assert.equal(await app.execute("return document.querySelector('.firmware__choice .button--primary') === null"), true);
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("a download that fails its check leaves nothing on the card and says so", async () => {
  const card = makeFixtureCard();
  const app = await openApp(card, { dark: true });
  try {
    await app.goToView("Firmware");
    await waitForText(app, ".firmware__notes-title", /^v2\.3 /);
    await app.screenshot("firmware-dark");
    const before = readdirSync(card.root).sort();
    await chooseRelease(app, "2.0");
    await waitForText(app, ".firmware__notes-title", /^v2\.0 /);
    answerDialogs({ button: "Ok" });
    await app.click(".firmware__choice .button--primary");
    await app.waitFor(() => pendingAnswers() === 0, 20000);
    // The view is ready for another try.
    await app.waitForSelector(".firmware__choice .button--primary:not([disabled])", 10000);
    assert.deepEqual(readdirSync(card.root).sort(), before);
    assert.equal(existsSync(join(card.root, "pocket_firmware_2_0.bin")), false);
    assert.equal(await textOf(app, ".firmware__status-text"), "No firmware file on the SD card waiting to be installed");
  } finally {
    await app.stop();
    card.cleanup();
  }
});
