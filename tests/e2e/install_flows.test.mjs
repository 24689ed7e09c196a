// The install flows in the real window with the real native side: a core
// installed from a zip address through the overlay's questions, the Fetch
// view's folder and archive items, and an update run of several cores,
// against loopback servers.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32 } from "node:zlib";
import { after, before, test } from "node:test";
import { strToU8, zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { IDENTIFIER, listenHttps, makeFixtureCard, start } from "./harness.mjs";
import { decodePng } from "./png.mjs";

const ZIP_CORE = "tester.Zipped";
const CORE_JSON = (version) =>
  JSON.stringify({ core: { metadata: { platform_ids: ["gb"], version, author: "tester", shortname: "Zipped" } } });

const coreZip = Buffer.from(
  zipSync({
    [`Cores/${ZIP_CORE}/core.json`]: strToU8(CORE_JSON("2.0.0")),
    [`Cores/${ZIP_CORE}/README.md`]: strToU8("# notes"),
    "Assets/gb/common/palette.bin": strToU8("palette"),
    "Platforms/gb.json": strToU8('{"platform": {"name": "from the zip"}}'),
    "Platforms/_images/gb.bin": strToU8("image"),
  }),
);

const archived = (name, body) => ({ name, crc32: crc32(body).toString(16).padStart(8, "0"), mtime: "1700000000", size: String(body.length) });
const BIOS = "bios bytes";
// Internet archive items: their metadata and their files.
const ARCHIVE = {
  "gb-bios": {
    files: [archived("gb_bios.bin", BIOS), { name: "gb-bios_meta.xml", mtime: "1700000000" }],
    bodies: { "gb_bios.bin": BIOS },
  },
  "slow-item": {
    files: [{ name: "huge.bin", crc32: "12345678", mtime: "1700000000", size: String(1 << 30) }],
    bodies: { "huge.bin": "slow" },
  },
};

let server;
let base;
// Requests by path, and a gate that holds a slow download half-way.
const served = [];
let releaseSlowZip = () => {};

function startServer() {
  return listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    served.push(path);
    if (inventoryRoute(path, response)) return;
    if (path === "/core.zip") {
      response.setHeader("content-type", "application/zip");
      response.end(coreZip);
    } else if (path === "/stalled/core.zip") {
      // 500 bytes of 100 kB, then nothing until the connection goes.
      response.setHeader("content-length", "100000");
      response.write(Buffer.alloc(500));
    } else if (path === "/slow/core.zip") {
      response.setHeader("content-length", String(coreZip.length));
      response.write(coreZip.subarray(0, 100));
      releaseSlowZip = () => response.end(coreZip.subarray(100));
    } else if (path.startsWith("/metadata/")) {
      const item = ARCHIVE[decodeURIComponent(path.slice("/metadata/".length))];
      response.setHeader("content-type", "application/json");
      response.end(JSON.stringify(item ? { files: item.files } : {}));
    } else if (path.startsWith("/download/")) {
      const [name, ...rest] = path.slice("/download/".length).split("/");
      const body = ARCHIVE[name]?.bodies[rest.join("/")];
      if (body === "slow") {
        // Never ends on its own: a byte every 100 ms of a gigabyte.
        response.setHeader("content-length", String(1 << 30));
        const timer = setInterval(() => response.write("x"), 100);
        response.on("close", () => clearInterval(timer));
      } else if (body !== undefined) {
        response.end(body);
      } else {
        response.statusCode = 404;
        response.end("not found");
      }
    } else {
      response.statusCode = 404;
      response.end("not found");
    }
  });
}

before(async () => {
  server = await startServer();
  base = server.url;
});

after(() => {
  releaseSlowZip();
  server?.close();
});

async function installByAddress(app, zipUrl) {
  await app.hook("emit", "install-core", { core_name: ZIP_CORE, zip_url: zipUrl, github_token: null });
}

const cardFixture = () =>
  makeFixtureCard({ "Platforms/gb.json": '{"platform": {"name": "the card\'s own"}}' });

test("a core installed by address: the download, the tree with its first choices, the copy", async () => {
  const card = cardFixture();
  const app = await start();
  try {
    await app.connect(card.root);
    await installByAddress(app, `${base}/slow/core.zip`);
    await app.waitForSelector(".zip-install--download progress");
    assert.match(await app.text(".zip-install__download-url"), /\/slow\/core\.zip$/);
    await app.screenshot("zip-install-download-light");
    releaseSlowZip();

    await app.waitForSelector(".zip-install__tree");
    const unticked = await app.execute(
      `return [...document.querySelectorAll(".zip-install__node input")].filter((box) => !box.checked).map((box) => box.ariaLabel)`,
    );
    assert.deepEqual(unticked.sort(), [`Cores/${ZIP_CORE}/README.md`, "Platforms/gb.json"].sort());
    await app.screenshot("zip-install-confirm-light");

    const box = '.zip-install__node input[aria-label="Assets/gb"]';
    await app.click(box);
    await app.waitFor(() => app.execute("return !document.querySelector(arguments[0]).checked", [box]));
    await app.click(".zip-install__confirm");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"), 20000);

    assert.equal(JSON.parse(readFileSync(join(card.root, "Cores", ZIP_CORE, "core.json"), "utf8")).core.metadata.version, "2.0.0");
    assert.equal(readFileSync(join(card.root, "Platforms/_images/gb.bin"), "utf8"), "image");
    assert.equal(readFileSync(join(card.root, "Platforms/gb.json"), "utf8"), '{"platform": {"name": "the card\'s own"}}');
    assert.equal(existsSync(join(card.root, "Assets/gb/common/palette.bin")), false);
    assert.equal(existsSync(join(card.root, "Cores", ZIP_CORE, "README.md")), false);
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("a stalled download of a zip stops at once on Cancel and leaves the card alone", async () => {
  const card = cardFixture();
  // An answer for the error box that the stall's own time-out would end in.
  const answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, JSON.stringify([{ button: "Ok" }]));
  const app = await start({ env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers } });
  try {
    await app.connect(card.root);
    await installByAddress(app, `${base}/stalled/core.zip`);
    await app.waitForSelector(".zip-install--download .zip-install__cancel-download");
    await app.waitFor(async () => (await app.text(".zip-install__download-size")) === "500 B / 100 kB");
    await app.screenshot("zip-install-stalled-light");
    await app.click(".zip-install__cancel-download");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"));
    assert.equal(existsSync(join(card.root, "Cores", ZIP_CORE)), false);
    // Ended by the Cancel, without an error: no message box was asked for. An
    // error's box would be asked as the overlay goes, before this next call.
    await app.invoke("plugin:app|version");
    assert.deepEqual(JSON.parse(readFileSync(answers, "utf8")), [{ button: "Ok" }], "not the stall's time-out");
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("a cancelled install leaves the card alone", async () => {
  const card = cardFixture();
  const app = await start();
  try {
    await app.connect(card.root);
    await installByAddress(app, `${base}/core.zip`);
    await app.waitForSelector(".zip-install__tree");
    await app.click(".zip-install__controls button:not(.zip-install__confirm)");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"), 20000);
    assert.equal(existsSync(join(card.root, "Cores", ZIP_CORE)), false);
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("the confirmation tree, dark", async () => {
  const card = cardFixture();
  const app = await start({ env: { GTK_THEME: "Adwaita:dark" } });
  try {
    await app.connect(card.root);
    await installByAddress(app, `${base}/core.zip`);
    await app.waitForSelector(".zip-install__tree");
    const shot = decodePng(readFileSync(await app.screenshot("zip-install-confirm-dark")));
    // An unticked box is drawn dark inside its border, not as a white square.
    const [x, y] = await app.execute(
      `const box = [...document.querySelectorAll(".zip-install__tree input[type=checkbox]")].find((input) => !input.checked);
       const r = box.getBoundingClientRect();
       return [Math.round(r.left + 4), Math.round(r.top + r.height / 2)];`,
    );
    const inside = shot.pixel(x, y);
    assert.ok(Math.max(...inside.slice(0, 3)) < 80, `the unticked box is dark inside: rgb(${inside})`);
    await app.click(".zip-install__controls button:not(.zip-install__confirm)");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"), 20000);
  } finally {
    await app.stop();
    card.cleanup();
  }
});

// A folder on the computer with two files, one of them already on the card.
function fetchFixture() {
  const origin = mkdtempSync(join(tmpdir(), "tessary-origin-"));
  mkdirSync(join(origin, "sub"));
  writeFileSync(join(origin, "one.rom"), "one");
  writeFileSync(join(origin, "sub", "two.rom"), "two");
  const fetches = [
    { type: "filesystem", path: origin, destination: "/Assets/gb/roms" },
    { type: "archive.org", name: "gb-bios", destination: "/Assets/gb/common", extensions: [] },
    { type: "archive.org", name: "slow-item", destination: "/Assets/gb/slow", extensions: [".bin"] },
    { type: "filesystem", path: origin, destination: "/../outside" },
  ];
  const card = makeFixtureCard({
    "Assets/gb/roms/one.rom": "one",
    "tessary.json": JSON.stringify({ version: "7.2.1", colour: "black", archive_url: null, saves: [], hidden_cores: [], plugins: [], fetches }),
  });
  // The slow item's folder is there already: its creation by the download
  // would be a change of the row's files, which the row rightly reads again.
  mkdirSync(join(card.root, "Assets/gb/slow"));
  const future = new Date(Date.now() + 60_000);
  utimesSync(join(card.root, "Assets/gb/roms/one.rom"), future, future);
  return { card, origin, cleanup: () => (card.cleanup(), rmSync(origin, { recursive: true, force: true })) };
}

const rowStatus = (app, index) =>
  app.execute(`return document.querySelector('.fetch__item[data-index="${index}"] .fetch__status')?.innerText ?? null`);

async function waitForStatus(app, index, text, timeoutMs = 20000) {
  await app.waitFor(async () => (await rowStatus(app, index)) === text, timeoutMs);
}

async function openFetch(env = {}) {
  const fixture = fetchFixture();
  const app = await start({ env, hosts: { archive: base } });
  await app.connect(fixture.card.root);
  await app.goToView("Fetch");
  await waitForStatus(app, 0, "1 / 2 Files");
  await waitForStatus(app, 1, "0 / 1 File");
  await waitForStatus(app, 2, "0 / 1 File");
  return { app, fixture };
}

test("the Fetch view copies a folder's missing files and downloads an archive item's", async () => {
  const { app, fixture } = await openFetch();
  const { card, origin } = fixture;
  try {
    assert.match(await rowStatus(app, 3), /is not a folder on the card/);
    assert.equal(await app.execute(`return document.querySelectorAll('.fetch__item[data-index="3"] .fetch__fetch').length`), 0);
    await app.screenshot("fetch-light");

    await app.click('.fetch__item[data-index="0"] .fetch__fetch');
    await waitForStatus(app, 0, "2 / 2 Files");
    assert.equal(readFileSync(join(card.root, "Assets/gb/roms/sub/two.rom"), "utf8"), "two");

    await app.click('.fetch__item[data-index="1"] .fetch__fetch');
    await waitForStatus(app, 1, "1 / 1 File");
    assert.equal(readFileSync(join(card.root, "Assets/gb/common/gb_bios.bin"), "utf8"), BIOS);
    assert.equal(existsSync(join(card.root, "Assets/gb/common/gb-bios_meta.xml")), false);
    assert.ok(existsSync(origin), "the origin is left alone");
  } finally {
    await app.stop();
    fixture.cleanup();
  }
});

// Counts the reads of a card folder that the application logs, across the
// log file's restarts (it begins anew past 40 kB).
function folderReads(app, folder) {
  const log = join(app.home, "data", IDENTIFIER, "logs", "Tessary.log");
  const pattern = new RegExp(`Command: walkdir_list_files - ${folder.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`, "gm");
  let seen = "";
  let count = 0;
  return () => {
    const text = existsSync(log) ? readFileSync(log, "utf8") : "";
    const fresh = text.startsWith(seen) ? text.slice(seen.length) : text;
    count += (fresh.match(pattern) ?? []).length;
    seen = text;
    return count;
  };
}

test("an archive download stopped mid-way leaves no partial file on the card, and its row is not read again while it runs", async () => {
  const { app, fixture } = await openFetch();
  try {
    await app.click('.fetch__item[data-index="2"] .fetch__fetch');
    await app.waitForSelector('.fetch__item[data-index="2"] .jobs__stop-button', 20000);
    // A byte arrives every 100 ms: the row reads its folder again at the end, not with each.
    const reads = folderReads(app, "Assets/gb/slow");
    const before = reads();
    for (const end = Date.now() + 3000; Date.now() < end; reads()) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(reads() - before, 0, "the destination was read again while the download ran");
    await app.screenshot("fetch-downloading-light");
    await app.click('.fetch__item[data-index="2"] .jobs__stop-button');
    await app.waitForSelector('.fetch__item[data-index="2"] .fetch__fetch', 20000);
    await waitForStatus(app, 2, "0 / 1 File");
    const slowFolder = join(fixture.card.root, "Assets/gb/slow");
    assert.deepEqual(existsSync(slowFolder) ? readdirSync(slowFolder) : [], []);
  } finally {
    await app.stop();
    fixture.cleanup();
  }
});

test("the Fetch view, dark, and a removed item is gone from the card's configuration only", async () => {
  const answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, JSON.stringify([{ button: "Ok" }]));
  const { app, fixture } = await openFetch({ GTK_THEME: "Adwaita:dark", TESSARY_AUTOMATION_DIALOG_ANSWERS: answers });
  try {
    // The dark theme's first frames may still show the page in the light one.
    await app.waitFor(() => app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"));
    await app.screenshot("fetch-dark");
    await app.click('.fetch__item[data-index="1"] .fetch__remove');
    await app.waitFor(() => app.execute("return document.querySelectorAll('.fetch__item').length === 3"));
    await app.waitFor(() => {
      const { fetches } = JSON.parse(readFileSync(join(fixture.card.root, "tessary.json"), "utf8"));
      return fetches.map((item) => item.name ?? item.destination).join() === "/Assets/gb/roms,slow-item,/../outside";
    });
    assert.ok(existsSync(join(fixture.card.root, "Assets/gb/roms/one.rom")));
  } finally {
    await app.stop();
    fixture.cleanup();
  }
});
// The drop helper speaks the X drag-and-drop protocol to the window, so the
// zip arrives through GTK's own drop handling.
function buildDropHelper() {
  const folder = mkdtempSync(join(tmpdir(), "tessary-xdnd-"));
  const helper = join(folder, "xdnd_drop");
  execFileSync("cc", ["-o", helper, fileURLToPath(new URL("./xdnd_drop.c", import.meta.url)), "-lX11"]);
  return { helper, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
}

test("a core zip dropped on the window is installed after its question is answered", async () => {
  const { helper, cleanup } = buildDropHelper();
  const card = cardFixture();
  const dropped = join(mkdtempSync(join(tmpdir(), "tessary-drop-")), "core.zip");
  writeFileSync(dropped, coreZip);
  const app = await start();
  try {
    await app.connect(card.root);
    execFileSync(helper, ["Tessary", dropped], { timeout: 20000 });
    await app.waitForSelector(".zip-install__tree", 20000);
    await app.click(".zip-install__confirm");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"), 20000);
    assert.equal(JSON.parse(readFileSync(join(card.root, "Cores", ZIP_CORE, "core.json"), "utf8")).core.metadata.version, "2.0.0");
    assert.equal(readFileSync(join(card.root, "Assets/gb/common/palette.bin"), "utf8"), "palette");
  } finally {
    await app.stop();
    card.cleanup();
    cleanup();
    rmSync(dirname(dropped), { recursive: true, force: true });
  }
});

// The core inventory of the update run: one core to update, two to install,
// one Analogizer core the default filters hide. Each release zip names its
// required files, which the archive serves (one of them never ends).
const coreJson = (id, version) => {
  const [author, shortname] = id.split(".");
  return JSON.stringify({
    core: {
      magic: "APF_VER_1",
      metadata: { platform_ids: ["gb"], shortname, author, version, date_release: "2024-05-01" },
      framework: { target_product: "Pocket", version_required: "1.1" },
      cores: [],
    },
  });
};
const dataJson = (files) =>
  JSON.stringify({
    data: {
      magic: "APF_VER_1",
      data_slots: files.map((filename, i) => ({ name: "slot", id: i + 1, required: true, parameters: 0, filename })),
    },
  });
const RUN_CORES = {
  "tester.Old": { version: "2.0.0", files: ["old_bios.bin"] },
  "tester.New": { version: "1.1.0", files: ["new_bios.bin", "slow.bin"] },
  "tester.Third": { version: "0.9.0", files: ["third.rom"] },
  "tester.Extra_Analogizer": { version: "1.0.0", files: [] },
};
const runZips = Object.fromEntries(
  Object.entries(RUN_CORES).map(([id, { version, files }]) => [
    id,
    Buffer.from(zipSync({ [`Cores/${id}/core.json`]: strToU8(coreJson(id, version)), [`Cores/${id}/data.json`]: strToU8(dataJson(files)) })),
  ]),
);
const RUN_FILES = { "old_bios.bin": "old bios", "new_bios.bin": "new bios", "third.rom": "third rom" };
ARCHIVE["run-files"] = {
  files: [
    ...Object.entries(RUN_FILES).map(([name, body]) => archived(name, body)),
    { name: "slow.bin", crc32: "12345678", mtime: "1700000000", size: String(1 << 30) },
  ],
  bodies: { ...RUN_FILES, "slow.bin": "slow" },
};
// Held until released, so that phase one can be seen.
let releaseThirdZip = () => {};

function inventoryRoute(path, response) {
  if (path === "/analogue-pocket/api/v3/cores.json") {
    const data = Object.entries(RUN_CORES).map(([id, { version }]) => ({
      id,
      releases: [{ download_url: `${base}/cores/${id}.zip`, core: { metadata: { version, date_release: "2024-05-01", platform_ids: ["gb"] } } }],
    }));
    response.end(JSON.stringify({ data }));
    return true;
  }
  if (path === "/analogue-pocket/api/v3/platforms.json") {
    response.end(JSON.stringify({ data: [{ id: "gb", category: "Handheld" }] }));
    return true;
  }
  const zip = /^\/cores\/(.+)\.zip$/.exec(path);
  if (!zip || !runZips[zip[1]]) return false;
  response.setHeader("content-type", "application/zip");
  response.setHeader("content-length", String(runZips[zip[1]].length));
  if (zip[1] !== "tester.Third") {
    response.end(runZips[zip[1]]);
  } else {
    response.write(runZips[zip[1]].subarray(0, 40));
    releaseThirdZip = () => response.end(runZips[zip[1]].subarray(40));
  }
  return true;
}

const phaseClasses = (app) =>
  app.execute("return [...document.querySelectorAll('.update-run__phase')].map((p) => p.className.replace('update-run__phase update-run__phase--', ''))");

async function runUpdates(env = {}, settings = {}) {
  const card = makeFixtureCard({
    "Cores/tester.Old/core.json": coreJson("tester.Old", "1.0.0"),
    "Cores/tester.Old/data.json": dataJson(["old_bios.bin"]),
    "tessary.json": JSON.stringify({
      version: "7.2.1",
      colour: "black",
      archive_url: `${base}/download/run-files`,
      saves: [],
      hidden_cores: [],
      plugins: [],
    }),
  });
  const answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, JSON.stringify([{ button: "Ok" }]));
  const app = await start({ env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers, ...env }, hosts: { archive: base, inventory: base }, settings });
  await app.connect(card.root);
  await app.goToView("Update");
  await app.waitForSelector(".updates__start");
  return { app, card };
}

test("an update run of three cores: the list, the phases, a skipped file, the report and the files on the card", async () => {
  const { app, card } = await runUpdates();
  try {
    await app.waitFor(async () => (await app.texts(".updates__entry")).length === 3);
    assert.deepEqual(
      await app.execute("return [...document.querySelectorAll('.updates__entry')].map((e) => e.dataset.kind + ' ' + e.dataset.core)"),
      ["update tester.Old", "install tester.New", "install tester.Third"],
    );
    assert.equal(await app.text(".updates__start"), "Update 1 core & install 2 cores");
    assert.equal(await app.text(".updates__overview"), "1 installed core, 1 updatable core, and 3 installable cores");
    await app.screenshot("updates-list-light");

    await app.click(".updates__start");
    await app.waitFor(async () => (await phaseClasses(app))[1] === "in_progress", 20000);
    await app.waitForSelector(".update-run__flying");
    await app.screenshot("updates-phase-one-light");
    releaseThirdZip();

    await app.waitForSelector(".update-run__skip-file", 30000);
    await app.waitFor(async () => (await app.text(".update-run__phase--in_progress")).includes("slow.bin"), 30000);
    await app.screenshot("updates-phase-three-light");
    await app.click(".update-run__skip-file");

    await app.waitForSelector(".update-run__report", 30000);
    assert.deepEqual(await phaseClasses(app), ["finished", "finished", "finished", "finished"]);
    assert.deepEqual(await app.texts(".update-run__report h3"), ["Updated Cores 1", "Installed Cores 2", "Downloaded Files 3"]);
    await app.screenshot("updates-report-light");

    assert.equal(JSON.parse(readFileSync(join(card.root, "Cores/tester.Old/core.json"), "utf8")).core.metadata.version, "2.0.0");
    for (const [name, body] of Object.entries(RUN_FILES)) {
      assert.equal(readFileSync(join(card.root, "Assets/gb/common", name), "utf8"), body);
    }
    assert.equal(existsSync(join(card.root, "Assets/gb/common/slow.bin")), false);
    assert.equal(existsSync(join(card.root, "Cores/tester.Extra_Analogizer")), false);

    await app.click(".update-run__close");
    await app.waitForSelector(".updates__start");
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("the Updates list, dark, with a count on every filter", async () => {
  // Filters that hide none of the three cores, each with a count in its label.
  const filters = { authorFilters: ["someone", "else"], aiNessFilter: 0.5, categoryFilters: ["Arcade", "Computer"], otherFilters: ["analogizer"] };
  const { app, card } = await runUpdates({ GTK_THEME: "Adwaita:dark" }, { update_filter_options: filters });
  try {
    await app.waitFor(async () => (await app.texts(".updates__entry")).length === 3);
    assert.deepEqual(await app.texts(".update-filter__button"), [
      "Filter by Author (2)",
      "Filter by Category (2)",
      "Filter by AI-ness (50%)",
      "Other Filters (1)",
    ]);
    // The start button stays on the first row, beside the filters.
    const [filterTop, startTop] = await app.execute(
      "return ['.update-filter__button', '.updates__start'].map((css) => Math.round(document.querySelector(css).getBoundingClientRect().top))",
    );
    assert.equal(startTop, filterTop);
    await app.waitFor(() => app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"));
    await app.screenshot("updates-list-dark");
  } finally {
    await app.stop();
    card.cleanup();
  }
});
