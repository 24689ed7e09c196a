import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { start } from "./harness.mjs";

let app;
before(async () => {
  app = await start();
});
after(async () => {
  await app?.stop();
});

test("the window shows the embedded page titled Tessary", async () => {
  assert.equal(await app.title(), "Tessary");
  assert.equal(await app.text("h1"), "Tessary");
  const size = await app.call("GET", "/window/rect");
  assert.equal(size.width, 1080);
  assert.equal(size.height, 880);
});

test("the test bridge reaches commands and reports unknown ones", async () => {
  assert.equal(await app.invoke("plugin:app|version"), "7.2.1");
  await assert.rejects(app.invoke("no_such_command"), /Command no_such_command not found/);
});

test("a client-side route loads the entry page", async () => {
  await app.call("POST", "/url", { url: "tessary://localhost/plugin/x" });
  await app.waitForSelector('[data-plugin-window="x"]');
});
