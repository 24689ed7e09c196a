// A core's details page in the real window, against a loopback inventory and
// code host: an installed core with all its files (platforms on the card and
// missing, a plug-in, info.txt, the AI report, releases), an Analogizer core
// with the shared CRT settings, a core only in the inventory (downloads
// chart, release notes, previous versions and their install) and a core the
// inventory does not know.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, start } from "./harness.mjs";
import { coresFixtureFiles, PLATFORMS, startInventoryServer } from "./cores_fixture.mjs";

const DAY = 86_400_000;
const daysAgo = (days) => new Date(Date.now() - days * DAY).toISOString();

const githubRelease = (id, tag, name, days, count, body = "") => ({
  id,
  name,
  tag_name: tag,
  html_url: `https://example.com/${tag}`,
  body,
  created_at: daysAgo(days),
  published_at: daysAgo(days),
  draft: false,
  prerelease: false,
  assets: [
    { name: `core_${tag}.zip`, download_count: count },
    { name: "source.tar.gz", download_count: 99999 },
  ],
});

const NOTES = [
  "# Big changes",
  "## Fixed",
  "- faster loading",
  "- see [the notes](https://example.com/notes) and [this](javascript:alert(1))",
  "",
  "<script>window.__hacked = true</script>",
].join("\n");

const RELEASES = {
  "tst/full-core": [githubRelease(11, "v1.1", "Polish", 5, 40), githubRelease(10, "v1.0", "First", 40, 60)],
  "tst/remote": [
    githubRelease(3, "v2.0.0", "Second", 10, 1234, NOTES),
    githubRelease(2, "v1.5.0", "Middle", 30, 200, "Small fixes"),
    githubRelease(1, "v1.0.0", "Start", 90, 100, "The first one"),
  ],
};

function inventory(base) {
  const release = (id, version, platform, date) => ({
    download_url: `${base}/zips/${id}-${version}.zip`,
    core: { metadata: { version, date_release: date, platform_ids: [platform] } },
    updaters: null,
  });
  return [
    {
      id: "tst.Full",
      repository: { platform: "github", owner: "tst", name: "full-core", funding: { github: ["https://example.com/sponsor/tst"], custom: "https://example.com/tip" } },
      releases: [release("tst.Full", "1.1", "gb", "2024-05-01"), release("tst.Full", "1.0", "gb", "2024-01-02")],
    },
    {
      id: "tst.Remote",
      repository: { platform: "github", owner: "tst", name: "remote" },
      releases: [release("tst.Remote", "2.0.0", "snes", "2024-06-01"), release("tst.Remote", "1.5.0", "snes", "2024-04-01")],
    },
    { id: "tst.Limited", repository: { platform: "github", owner: "tst", name: "limited" }, releases: [release("tst.Limited", "0.1", "nes", "2024-03-03")] },
    { id: "hv.Arcade_Analogizer", repository: { platform: "gitlab", owner: "hv", name: "arcade" }, releases: [release("hv.Arcade_Analogizer", "3.0", "arcade", "2024-02-02")] },
  ];
}

const AI_REPORT = {
  "tst.Full": {
    overall_score: 0.25,
    results: {
      "Code style": [
        { name: "Comments", score: { SuspectedAi: 0.5 }, output: ["comment density 0.9", "uniform phrasing"] },
        { name: "Naming", score: "GuaranteeHuman", output: [] },
      ],
      Empty: [],
    },
  },
};

// The inventory server of the Cores tests, with this test's cores and the code host's releases.
function startServer() {
  return startInventoryServer({
    cores: inventory,
    aiReport: AI_REPORT,
    route: (path, response, json) => {
      const releases = path.match(/^\/repos\/([^/]+\/[^/]+)\/releases$/);
      if (releases && RELEASES[releases[1]]) {
        json(RELEASES[releases[1]]);
        return true;
      }
      if (releases?.[1] !== "tst/limited") return false;
      response.setHeader("x-ratelimit-remaining", "0");
      response.setHeader("x-ratelimit-reset", String(Math.floor(Date.now() / 1000) + 3600));
      json({ message: "API rate limit exceeded" });
      return true;
    },
  });
}

function cardFiles(serverUrl) {
  const files = coresFixtureFiles();
  files["Cores/tst.Full/core.json"] = JSON.stringify({
    core: {
      magic: "APF_VER_1",
      cores: [{ name: "default", id: 0, filename: "full.rbf_r" }],
      metadata: {
        platform_ids: ["gb", "nowhere"],
        shortname: "Full",
        description: "A core with every file the page reads.",
        author: "tst",
        version: "1.0",
        url: "https://example.com/full",
        date_release: "2024-01-02",
      },
      framework: {
        target_product: "Analogue Pocket",
        version_required: "2.3",
        sleep_supported: true,
        dock: { supported: true, analog_output: false },
        hardware: { cartridge_adapter: -1 },
      },
    },
  });
  files["Cores/tst.Full/data.json"] = JSON.stringify({ data: { data_slots: [{ name: "BIOS", required: true, filename: "gb_bios.bin", parameters: "0x0" }] } });
  files["Cores/tst.Full/updaters.json"] = JSON.stringify({ plugins: [`${serverUrl}/someone/helper-plugin`] });
  files["Cores/tst.Full/icon.bin"] = files["Cores/alpha.GB/icon.bin"];
  files["Cores/tst.Full/info.txt"] = "Hello from info.txt\nSecond line";
  files["Cores/hv.Arcade_Analogizer/core.json"] = JSON.stringify({
    core: { metadata: { platform_ids: ["arcade", "hvpatreon"], shortname: "Arcade", author: "hv", version: "3.0" }, framework: { version_required: "1.1" } },
  });
  files["Cores/hv.Arcade_Analogizer/data.json"] = JSON.stringify({ data: { data_slots: [{ name: "CRT", filename: "crtcfg.bin", parameters: "0x0" }] } });
  return files;
}

let server;
let card;
let app;
let answers;

const answerDialogs = (...buttons) => writeFileSync(answers, JSON.stringify(buttons.map((button) => ({ button }))));

before(async () => {
  server = await startServer();
  card = makeFixtureCard(cardFiles(server.url));
  answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, "[]");
  app = await start({
    hosts: { inventory: server.url, code_hosting: server.url, code_hosting_api: server.url },
    env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers },
  });
  assert.equal(await app.connect(card.root), card.root);
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  server?.close();
});

async function openCore(session, id) {
  if (await exists(session, ".core-page .controls__button--back")) await session.click(".core-page .controls__button--back");
  await session.goToView("Cores");
  const item = `.core-item[data-core="${id}"]`;
  // Pressed as the page holds it: a pointer click aims where the card was
  // drawn, and the grid may still be placing cards as the inventory arrives.
  await session.waitFor(
    () => session.execute(`const e = document.querySelector(arguments[0]); if (e) { e.scrollIntoView({ block: "center" }); e.click(); } return !!e`, [item]),
    30000,
  );
  await session.waitForSelector(`[data-core-page="${id}"] .core-details__title`, 20000);
}

const attribute = (session, css, name) => session.execute("return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null", [css, name]);
const exists = (session, css) => session.execute("return !!document.querySelector(arguments[0])", [css]);
// Opens a collapsible section by its title and gives its content's text, once
// it has loaded (and has some, unless `empty` says it has none).
async function openSection(session, title, { empty = false } = {}) {
  const index = await session.waitFor(async () => {
    const found = await session.execute(
      "return [...document.querySelectorAll('.details__title')].findIndex((e) => e.innerText.trim() === arguments[0]) + 1",
      [title],
    );
    return found || null;
  });
  await session.execute(
    "const e = [...document.querySelectorAll('.details__title')][arguments[0] - 1]; e.scrollIntoView({ block: 'center' }); e.click()",
    [index],
  );
  const [text] = await session.waitFor(() =>
    session.execute(
      `const title = [...document.querySelectorAll('.details__title')][arguments[0] - 1];
       const content = title.parentElement.querySelector('.details__content');
       const text = content && !content.querySelector('.loader') ? content.innerText : "";
       return text.trim() || arguments[1] ? [text] : null`,
      [index, empty],
    ),
  );
  return text;
}

test("an installed core's page shows its files, the inventory and its releases top to bottom", async () => {
  await openCore(app, "tst.Full");
  const page = '[data-core-page="tst.Full"]';
  assert.equal(await app.execute("return document.querySelector(arguments[0]).firstChild.textContent", [`${page} .core-details__title`]), "Full");
  // The controls: Uninstall, Required Files (the core has one), Update (the inventory has a zip).
  await app.waitForSelector(`${page} .core-page__install`, 20000);
  await app.waitForSelector(`${page} .core-page__required-files`, 20000);
  assert.deepEqual(await app.texts(`${page} .controls__button`), ["Back to list", "Uninstall", "Required Files", "Update"]);
  assert.match(await app.text(".core-notice--firmware"), /This core needs firmware v2\.3, the currently installed version is v2\.2$/);
  assert.match(await app.text(".core-details__description"), /every file the page reads/);

  // The facts, in order; the downloads count the zips only, the total of every release.
  await app.waitForSelector(".core-facts__downloads", 20000);
  await app.waitForSelector(".core-facts .required-files-line", 20000);
  assert.deepEqual(await app.texts(".core-facts > dt"), ["VERSION", "AUTHOR", "DOWNLOADS", "URL", "SPONSOR", "REQUIRED FILES", "RELEASE DATE"]);
  assert.equal(await app.text(".core-facts__download-latest"), "40 for v1.1");
  assert.equal(await app.text(".core-facts__download-total"), "100 all versions");
  assert.equal(await app.execute("return document.querySelectorAll('.download-chart__bar').length"), 2);
  assert.equal(await app.text(".core-facts .required-files-line"), "1 / 1 Files");
  assert.deepEqual(await app.texts(".core-facts__list .link"), ["https://example.com/sponsor/tst", "https://example.com/tip"]);
  assert.ok((await app.texts(".core-facts dd")).includes("2024-01-02"));
  await app.waitForSelector(".core-facts .core-item__update");
  await app.execute("window.scrollTo(0, 1); window.scrollTo(0, 0)");
  await app.screenshot("core-details-installed-light");

  // Supports, platforms (one on the card, one missing), the plug-in.
  assert.deepEqual(
    await app.execute("return [...document.querySelectorAll('.core-supports__item')].map((e) => [e.innerText.replace(/^[✓✕]\\s*/, ''), e.dataset.supported])"),
    [["Save States / Sleep", "true"], ["Dock", "true"], ["Dock (Analog)", "false"], ["Cartridges", "false"]],
  );
  await app.waitForSelector('.core-platform[data-platform="gb"] .core-platform__name');
  assert.equal(await app.text('.core-platform[data-platform="gb"] .core-platform__name'), "Game Boy");
  assert.equal(await app.text('.core-platform[data-platform="gb"] .core-platform__maker'), "Nintendo, 1989");
  assert.equal(
    await attribute(app, '.core-platform[data-platform="gb"] .core-platform__wikipedia', "title"),
    "https://en.wikipedia.org/wiki/Special:Search?search=Game%20Boy",
  );
  assert.ok(await exists(app, '.core-platform--missing[data-platform="nowhere"]'));
  await app.waitForSelector(".core-plugins .plugin-tile");
  assert.equal(await app.text(".core-plugins .plugin-tile__name"), "someone/helper-plugin");

  // The release history: the newest, then the rest on request.
  await app.waitForSelector(".release-history .release");
  assert.equal(await app.text(".release-history .core-details__section-title"), "RELEASE HISTORY:");
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.release')].map((e) => e.dataset.release)"), ["v1.1"]);
  await app.execute("document.querySelector('.release-history__more').scrollIntoView({ block: 'center' })");
  await app.screenshot("core-details-installed-lower-light");
  await app.click(".release-history__more");
  await app.waitFor(async () => (await app.execute("return document.querySelectorAll('.release').length")) === 2);
  assert.equal(await exists(app, ".release-history__more"), false);

  // The sections open on demand.
  const ai = await openSection(app, "AI-ness score 25%");
  assert.match(ai, /Code style/);
  assert.match(ai, /Comments : AI-ness score 50%/);
  assert.match(ai, /Naming : AI-ness score 0%/);
  assert.match(ai, /comment density 0\.9/);
  assert.doesNotMatch(ai, /Empty/);
  assert.equal((await openSection(app, "Info.txt")).trim(), "Hello from info.txt\nSecond line");
  await openSection(app, "Previous versions");
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.previous-versions__select option')].map((o) => o.textContent)"), ["1.1", "1.0"]);
  await openSection(app, "Display Modes");
  await app.execute("window.scrollTo(0, document.documentElement.scrollHeight)");
  await app.screenshot("core-details-installed-sections-light");
});

test("Inputs and Settings open their dialogs, Required Files its dialog, and the firmware warning the Firmware view", async () => {
  await openCore(app, "tst.Full");
  for (const button of [".core-page__inputs", ".core-page__settings"]) {
    await app.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })", [button]);
    await app.click(button);
    await app.waitForSelector("dialog.modal[open]");
    // The dialog's own button closes it.
    await app.execute(
      "const buttons = [...document.querySelectorAll('dialog.modal[open] button')]; (buttons.find((b) => /^(Close|OK)$/.test(b.innerText.trim())) ?? buttons.at(-1)).click()",
    );
    await app.waitFor(async () => !(await exists(app, "dialog.modal[open]")));
  }
  await app.click(".core-page__required-files");
  await app.waitForSelector("dialog.modal[open]");
  await app.execute("[...document.querySelectorAll('dialog.modal[open] button')].at(-1).click()");
  await app.waitFor(async () => !(await exists(app, "dialog.modal[open]")));
  await app.execute("window.scrollTo(0, 0)");
  await app.click(".core-notice--firmware");
  await app.waitForSelector('.sidebar__entry--active[data-view="Firmware"]');
});

test("an Analogizer core shows the adapter's notice and the shared CRT settings section", async () => {
  await openCore(app, "hv.Arcade_Analogizer");
  assert.equal(await app.text(".core-notice--analogizer"), "This core supports the Analogizer-FPGA");
  // Its firmware is recent enough; the inventory has no releases of a code host for it.
  assert.equal(await exists(app, ".core-notice--firmware"), false);
  const crt = await openSection(app, "Analogizer Config");
  assert.match(crt, /Analog Video/);
  assert.match(crt, /SNAC Controllers/);
  await app.screenshot("core-details-analogizer-light");
  assert.equal(await exists(app, ".release-history"), false);
});

test("a core only in the inventory shows its downloads, releases and previous versions, and installs one", async () => {
  await app.execute(
    `window.__installEvents = [];
     window.tessaryTest.listen("install-core", (e) => window.__installEvents.push(e.payload));`,
  );
  await openCore(app, "tst.Remote");
  const page = '[data-core-page="tst.Remote"]';
  assert.equal(await app.execute("return document.querySelector(arguments[0]).firstChild.textContent", [`${page} .core-details__title`]), "snes");
  assert.equal(await app.text(`${page} .core-details__id`), "tst.Remote");
  await app.waitForSelector(`${page} .core-page__install`);
  assert.deepEqual(await app.texts(`${page} .controls__button`), ["Back to list", "Hide Core", "Install"]);
  await app.waitForSelector("img.core-details__image");
  await app.waitForSelector(".core-facts__downloads", 20000);
  assert.deepEqual(await app.texts(".core-facts > dt"), ["URL", "DOWNLOADS", "VERSION", "RELEASE DATE"]);
  assert.equal(await app.text(".core-facts .link"), `${server.url}/tst/remote`);
  assert.equal(await app.text(".core-facts__download-latest"), "1,234 for v2.0.0");
  assert.equal(await app.text(".core-facts__download-total"), "1,534 all versions");
  // Newest to the right, each bar as wide as its time as the latest.
  const bars = await app.execute(
    "return [...document.querySelectorAll('.download-chart__bar')].map((r) => ({ tag: r.dataset.tag, x: +r.getAttribute('x'), width: +r.getAttribute('width'), title: r.querySelector('title').textContent }))",
  );
  assert.deepEqual(bars.map((bar) => bar.tag), ["v2.0.0", "v1.5.0", "v1.0.0"]);
  assert.ok(bars[0].x > bars[1].x && bars[1].x > bars[2].x && bars[2].x < 1, JSON.stringify(bars));
  assert.ok(Math.abs(bars[0].x + bars[0].width - 150) < 0.5 && Math.abs(bars[1].width - bars[0].width * 2) < 0.5, JSON.stringify(bars));
  assert.equal(bars[1].title, "v1.5.0\n200 downloads\n20 days as latest version");

  // The newest release's notes: headings moved down, raw HTML dropped, web links only.
  await app.waitForSelector(".release .release-notes");
  assert.equal(await app.text(".release__title"), "v2.0.0 - Second");
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.release-notes h3')].map((e) => e.textContent)"), ["Big changes", "Fixed"]);
  assert.deepEqual(await app.texts(".release-notes .link"), ["the notes"]);
  assert.equal(await app.execute("return window.__hacked === undefined && !document.querySelector('.release-notes script')"), true);
  assert.equal(await exists(app, ".release__body--open"), false);
  await app.execute("document.querySelector('.release__body').scrollIntoView({ block: 'center' })");
  await app.screenshot("core-details-inventory-light");
  await app.click(".release__body");
  await app.waitForSelector(".release__body--open");
  await app.click(".release-history__more");
  await app.waitFor(async () => (await app.execute("return document.querySelectorAll('.release').length")) === 3);

  await openSection(app, "Previous versions");
  await app.execute(
    `const select = document.querySelector(".previous-versions__select");
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    [`${server.url}/zips/tst.Remote-1.5.0.zip`],
  );
  await app.click(".previous-versions__install");
  await app.waitFor(() => app.execute("return window.__installEvents.length === 1"));
  assert.deepEqual(await app.execute("return window.__installEvents[0]"), {
    core_name: "tst.Remote",
    zip_url: `${server.url}/zips/tst.Remote-1.5.0.zip`,
    github_token: null,
  });
});

test("a code host that is out of requests fails the release parts with its message and leaves the rest", async () => {
  await openCore(app, "tst.Limited");
  await app.waitForSelector(".release-history .error__message", 20000);
  assert.match(await app.text(".release-history .error__message"), /^GitHub rate limit reached, retry after \S/);
  assert.equal(await exists(app, ".release-history .error .link"), false);
  assert.equal(await exists(app, ".core-facts__downloads"), false);
  assert.deepEqual(await app.texts(".core-facts > dt"), ["URL", "VERSION", "RELEASE DATE"]);
  await app.screenshot("core-details-rate-limit-light");
});

test("a core the inventory does not know shows no inventory parts, and once uninstalled says so", async () => {
  await openCore(app, "local.Homebrew");
  const page = '[data-core-page="local.Homebrew"]';
  await app.waitForSelector(".core-platform");
  // Given time to load, the inventory parts stay away.
  await new Promise((r) => setTimeout(r, 500));
  // Nor has it an updaters.json or an info.txt: no plug-ins, an empty text.
  for (const css of [".core-page__install", ".core-facts__downloads", ".release-history", ".core-facts__list", ".core-plugins"]) {
    assert.equal(await exists(app, `${page} ${css}`), false, css);
  }
  assert.equal(
    await app.execute("return [...document.querySelectorAll('.details__title')].some((e) => e.innerText.trim() === 'Previous versions')"),
    false,
  );
  assert.equal((await openSection(app, "Info.txt", { empty: true })).trim(), "");
  answerDialogs("Yes");
  await app.execute("window.scrollTo(0, 0)");
  await app.click(".core-page__uninstall");
  await app.waitForSelector(`${page} .core-details__missing`, 20000);
  assert.equal(await app.text(".core-details__missing"), "local.Homebrew not in cores inventory");
  assert.deepEqual(await app.texts(`${page} .controls__button`), ["Back to list", "Hide Core"]);
});

test("both pages in the dark scheme", async () => {
  const darkCard = makeFixtureCard(cardFiles(server.url));
  const dark = await start({
    env: { GTK_THEME: "Adwaita:dark" },
    hosts: { inventory: server.url, code_hosting: server.url, code_hosting_api: server.url },
  });
  try {
    await dark.connect(darkCard.root);
    await openCore(dark, "tst.Full");
    await dark.waitForSelector(".core-facts__downloads", 20000);
    await dark.waitForSelector(".core-plugins .plugin-tile");
    await dark.waitForSelector(".core-page__install");
    await dark.execute("window.scrollTo(0, 1); window.scrollTo(0, 0)");
    await dark.screenshot("core-details-installed-dark");
    await openCore(dark, "tst.Remote");
    await dark.waitForSelector(".release .release-notes", 20000);
    await dark.execute("document.querySelector('.core-facts').scrollIntoView({ block: 'start' })");
    await dark.screenshot("core-details-inventory-dark");
  } finally {
    await dark.stop();
    darkCard.cleanup();
  }
});

test("with a German interface the release dates, the counts and the code host's retry time are written the German way", async () => {
  const germanCard = makeFixtureCard(cardFiles(server.url));
  const german = await start({
    env: { LANG: "de_DE.UTF-8", LC_ALL: "", LC_MESSAGES: "", TZ: "UTC" },
    hosts: { inventory: server.url, code_hosting: server.url, code_hosting_api: server.url },
  });
  const inGerman = (iso) => new Date(iso).toLocaleString("de", { timeZone: "UTC" });
  try {
    await german.connect(germanCard.root);
    await openCore(german, "tst.Remote");
    await german.waitForSelector(".release-history .release", 20000);
    assert.equal(await german.text(".release__date"), inGerman(RELEASES["tst/remote"][0].created_at));
    assert.match(await german.text(".release__date"), /^\d{1,2}\.\d{1,2}\.\d{4}, \d{2}:\d{2}:\d{2}$/);
    assert.equal(await german.text(".core-facts__download-total"), "1.534 über alle Versionen");
    await german.execute("document.querySelector('.release-history').scrollIntoView({ block: 'center' })");
    await german.screenshot("core-details-release-history-german-light");

    await openCore(german, "tst.Limited");
    await german.waitForSelector(".release-history .error__message", 20000);
    const [, when] = (await german.text(".release-history .error__message")).match(/^GitHub rate limit reached, retry after (.+)$/);
    assert.match(when, /^\d{1,2}\.\d{1,2}\.\d{4}, \d{2}:\d{2}:\d{2}$/);
  } finally {
    await german.stop();
    germanCard.cleanup();
  }
});
