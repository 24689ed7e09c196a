// The Cores views' loopback inventory of about 300 cores with images, and a
// fixture card with a dozen installed cores: their platforms, banners, icons,
// games, junk files, an instance-packager description and a cartridge dump.
import { crc32 } from "node:zlib";
import { listenHttps } from "./harness.mjs";
import { encodeRgbPng } from "./png.mjs";

export const PLATFORMS = [
  ["gb", "Game Boy", "Nintendo", 1989, "Handheld"],
  ["gbc", "Game Boy Color", "Nintendo", 1998, "Handheld"],
  ["nes", "NES", "Nintendo", 1983, "Console"],
  ["snes", "Super NES", "Nintendo", 1990, "Console"],
  ["genesis", "Mega Drive", "Sega", 1988, "Console"],
  ["pce", "PC Engine", "NEC", 1987, "Console"],
  ["lynx", "Lynx", "Atari", 1989, "Handheld"],
  ["arcade", "Arcade", "Various", 1980, "Arcade"],
  ["psx", "PlayStation", "Sony", 1994, "Console"],
  ["c64", "Commodore 64", "Commodore", 1982, "Computer"],
];

// Installed: [id, version on the card, inventory version or null, platform].
export const INSTALLED = [
  ["alpha.GB", "1.0", "1.1", "gb"],
  ["alpha.GBC", "2.0", "2.0-rc", "gbc"],
  ["beta.NES", "1.0", "1.0", "nes"],
  ["beta.SNES", "1.0", "1.0", "snes"],
  ["delta.Genesis", "0.9", "0.9", "genesis"],
  ["eps.PCE", "1.2", "1.2", "pce"],
  ["eps.Lynx", "1.0", "1.0", "lynx"],
  ["eps.PSX", "0.5", "0.5", "psx"],
  ["local.Homebrew", "0.1", null, "c64"],
  ["theta.Arcade_Analogizer", "3.0", "3.0", "arcade"],
  ["VKT.MROM", "1.0", "1.0", "gb"],
  ["zeta.C64", "1.0", "1.0", "c64"],
];
export const GENERATED = 290;

const dateOf = (i) => new Date(Date.UTC(2022, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);

export const generatedCoreId = (i) => `author${i % 23}.Core${String(i).padStart(3, "0")}`;

function inventoryCores(base, generated = GENERATED) {
  const release = (id, version, platform, date, previous) => ({
    download_url: `${base}/zips/${id}.zip`,
    core: { metadata: { version, date_release: date, platform_ids: [platform] } },
    updaters: previous ? { previous } : null,
  });
  const cores = [];
  for (const [id, , version, platform] of INSTALLED) {
    if (version) cores.push({ id, repository: { platform: "github", owner: id.split(".")[0], name: id }, releases: [release(id, version, platform, dateOf(cores.length * 3))] });
  }
  cores.push({ id: "gamma.SNES2", repository: { owner: "gamma" }, releases: [release("gamma.SNES2", "2.0", "snes", dateOf(900), ["beta.SNES"])] });
  cores.push({ id: "empty.Core", releases: [] });
  for (let i = 0; i < generated; i++) {
    const [platform] = PLATFORMS[i % PLATFORMS.length];
    const id = generatedCoreId(i);
    cores.push({ id, repository: { owner: `author${i % 23}` }, releases: [release(id, `1.${i % 7}.0`, platform, dateOf(i))] });
  }
  return cores;
}

const hue = (text) => [...text].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7);
function picture(text, width, height) {
  const h = hue(text) / 60;
  const [r, g, b] = [h, h + 2, h + 4].map((x) => Math.round(120 + 100 * Math.cos((x * Math.PI) / 3)));
  return encodeRgbPng(width, height, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? [r, g, b] : [r * 0.8, g * 0.8, b * 0.8].map(Math.round));
}

const DEFAULT_AI_REPORT = { "beta.NES": { overall_score: 0.7, results: {} }, "author3.Core003": { overall_score: 0.4, results: {} } };

// The inventory, its platforms, the AI report and the images; `route` answers
// any further path first (it returns true when it did). `generated`: how many
// made-up cores the inventory holds besides the card's own.
export async function startInventoryServer({ generated = GENERATED, cores = (base) => inventoryCores(base, generated), aiReport = DEFAULT_AI_REPORT, route } = {}) {
  const requests = [];
  let base;
  const hosted = await listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    requests.push(path);
    const json = (value) => {
      response.setHeader("content-type", "application/json");
      response.end(JSON.stringify(value));
    };
    if (route?.(path, response, json)) return;
    if (path === "/analogue-pocket/api/v3/cores.json") return json({ data: cores(base) });
    if (path === "/analogue-pocket/api/v3/platforms.json") return json({ data: PLATFORMS.map(([id, , , , category]) => ({ id, category })) });
    if (path === "/openfpga-ai-check/ai_report.json") return json(aiReport);
    const image = path.match(/^\/analogue-pocket\/assets\/images\/(platforms|authors)\/(.+)\.png$/);
    if (image) {
      response.setHeader("content-type", "image/png");
      return response.end(image[1] === "platforms" ? picture(image[2], 104, 33) : picture(image[2], 24, 24));
    }
    // Core zips are asked for, but no answer is given to the question that follows.
    response.statusCode = 404;
    response.end();
  });
  base = hosted.url;
  return { url: base, requests, coreCount: INSTALLED.length + generated, close: hosted.close };
}

// A grey-scale device image: two bytes a pixel, column by column from the right.
function deviceImage(width, height, seed) {
  const out = Buffer.alloc(2 * width * height);
  let index = 0;
  for (let x = width - 1; x >= 0; x--)
    for (let y = 0; y < height; y++, index += 2) {
      // A soft gradient with a darker band across it, as banners often have.
      const band = Math.abs(y - height / 2) < height / 6 + seed;
      out[index] = Math.round((band ? 150 : 30) + (60 * x) / width);
    }
  return out;
}

const PSX_DESCRIPTION = JSON.stringify({
  output: "Assets/psx/eps.PSX",
  platform_id: "psx",
  data_slots: [
    { id: 100, filename: "*.cue", sort: "single", required: true, as_filename: true },
    { id: 101, filename: "*.bin", sort: "ascending", required: false },
  ],
  slot_limit: { count: 2, message: "Too many tracks" },
});

// The card's files; `extraInstalled` more cores of the inventory are on it too.
export function coresFixtureFiles({ extraInstalled = 0 } = {}) {
  const files = {};
  PLATFORMS.forEach(([id, name, manufacturer, year, category], i) => {
    files[`Platforms/${id}.json`] = JSON.stringify({ platform: { category, name, manufacturer, year } });
    files[`Platforms/_images/${id}.bin`] = deviceImage(521, 165, i);
  });
  INSTALLED.forEach(([id, version, , platform], i) => {
    const [author, name] = id.split(".");
    files[`Cores/${id}/core.json`] = JSON.stringify({
      core: { metadata: { platform_ids: [platform], shortname: name.replace("_Analogizer", ""), author, version, description: `The ${name} core` } },
    });
    const slots = [
      { name: "BIOS", required: true, filename: `${platform}_bios.bin`, parameters: "0x0" },
      { name: "Slot A", extensions: platform === "psx" ? ["cue"] : [platform], parameters: i % 2 ? "0x0" : undefined },
    ];
    files[`Cores/${id}/data.json`] = JSON.stringify({ data: { data_slots: id === "zeta.C64" ? [] : slots } });
    files[`Cores/${id}/icon.bin`] = deviceImage(36, 36, i);
  });
  files["Cores/eps.PSX/instance-packager.json"] = PSX_DESCRIPTION;
  for (const game of ["Tetris.gb", "Zelda.gb", "Mario.gb"]) files[`Assets/gb/common/${game}`] = "game";
  files["Assets/gb/common/gb_bios.bin"] = "bios";
  files["Assets/gb/common/._Tetris.gb"] = "junk";
  files["Assets/nes/common/.DS_Store"] = "junk";
  files["Assets/psx/common/Game/Game.cue"] = "cue";
  files["Assets/psx/common/Game/Game.bin"] = "bin";
  files["Assets/psx/common/Big/Big.cue"] = "cue";
  for (const n of [1, 2, 3]) files[`Assets/psx/common/Big/${n}.bin`] = "bin";
  files["Assets/mrom/common/CGB/GAME.GBC"] = "rom";
  files["Assets/mrom/common/CGB/GAME.SAV"] = "save";
  // A second dump whose library image was cut short after its first two pixels (red).
  files["Assets/mrom/common/DMG/OTHER.GB"] = "other rom";
  files[`System/Library/Images/GB/${crc32(Buffer.from("other rom")).toString(16)}.bin`] = Buffer.from([0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 255, 255, 0, 0, 255, 255]);
  for (let i = 0; i < extraInstalled; i++) {
    const id = generatedCoreId(i);
    const [platform] = PLATFORMS[i % PLATFORMS.length];
    files[`Cores/${id}/core.json`] = JSON.stringify({ core: { metadata: { platform_ids: [platform], shortname: id.split(".")[1], author: id.split(".")[0], version: "1.0.0" } } });
  }
  return files;
}
