// The install flows in the real window with the real native side: a core
// installed from a zip address through the overlay's questions, against
// loopback servers.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { strToU8, zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { makeFixtureCard, start } from "./harness.mjs";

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

let server;
let base;
// Requests by path, and a gate that holds a slow download half-way.
const served = [];
let releaseSlowZip = () => {};

function startServer() {
  server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    served.push(path);
    response.setHeader("access-control-allow-origin", "*");
    if (path === "/core.zip") {
      response.setHeader("content-type", "application/zip");
      response.end(coreZip);
    } else if (path === "/slow/core.zip") {
      response.setHeader("content-length", String(coreZip.length));
      response.write(coreZip.subarray(0, 100));
      releaseSlowZip = () => response.end(coreZip.subarray(100));
    } else {
      response.statusCode = 404;
      response.end("not found");
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
}

before(async () => {
  await startServer();
  base = `http://127.0.0.1:${server.address().port}`;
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
    await app.screenshot("zip-install-confirm-dark");
    await app.click(".zip-install__controls button:not(.zip-install__confirm)");
    await app.waitFor(() => app.execute("return !document.querySelector('.zip-install')"), 20000);
  } finally {
    await app.stop();
    card.cleanup();
  }
});
