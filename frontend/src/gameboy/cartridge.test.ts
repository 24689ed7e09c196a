import { describe, expect, it } from "vitest";
import { CartridgeError, cartridgeTitle, loadCartridge, type Cartridge } from "./cartridge";
import { buildRom } from "./testing/romBuilder";

// Every bank begins with its own number (low byte, high byte).
function bankedRom(cartridgeType: number, banks: number, ramSizeCode = 0): Uint8Array {
  const rom = buildRom({ code: [], cartridgeType, banks, ramSizeCode });
  for (let bank = 1; bank < banks; bank++) rom.set([bank & 0xff, bank >> 8], bank * 0x4000);
  return rom;
}

const bankAt = (cartridge: Cartridge, address: number) => cartridge.readRom(address) | (cartridge.readRom(address + 1) << 8);

function written(cartridge: Cartridge, writes: [number, number][]): Cartridge {
  for (const [address, value] of writes) cartridge.write(address, value);
  return cartridge;
}

describe("MBC1", () => {
  it.each<[string, [number, number][], number]>([
    ["bank 1 at first", [], 1],
    ["bank 0 reads as bank 1", [[0x2000, 0]], 1],
    ["a low bank", [[0x2000, 5]], 5],
    ["five bits of the low register", [[0x2000, 0x25]], 5],
    ["the upper bits from the second register", [[0x2000, 2], [0x4000, 1]], 0x22],
    ["bank 0x20 reads as 0x21", [[0x2000, 0], [0x4000, 1]], 0x21],
  ])("%s", (_, writes, bank) => {
    expect(bankAt(written(loadCartridge(bankedRom(0x01, 64)), writes), 0x4000)).toBe(bank);
  });

  it("wraps bank numbers to the size of the ROM", () => {
    expect(bankAt(written(loadCartridge(bankedRom(0x01, 8)), [[0x2000, 9]]), 0x4000)).toBe(1);
  });

  it("maps the upper bits below 0x4000 too in mode 1", () => {
    const cartridge = written(loadCartridge(bankedRom(0x01, 64)), [[0x4000, 1], [0x6000, 1]]);
    expect(bankAt(cartridge, 0x0000)).toBe(0x20);
  });

  it("keeps its RAM behind the enable register and banks it in mode 1", () => {
    const cartridge = loadCartridge(bankedRom(0x03, 4, 3));
    cartridge.write(0xa000, 0x11);
    expect(cartridge.readRam(0xa000)).toBe(0xff);
    written(cartridge, [[0x0000, 0x0a], [0x6000, 1], [0xa000, 0x11], [0x4000, 2], [0xa000, 0x22]]);
    expect(cartridge.readRam(0xa000)).toBe(0x22);
    cartridge.write(0x4000, 0);
    expect(cartridge.readRam(0xa000)).toBe(0x11);
    cartridge.write(0x0000, 0x00);
    expect(cartridge.readRam(0xa000)).toBe(0xff);
  });
});

describe("MBC3", () => {
  it("switches seven-bit ROM banks and four RAM banks", () => {
    const cartridge = loadCartridge(bankedRom(0x13, 128, 3));
    expect(bankAt(written(cartridge, [[0x2000, 0x7f]]), 0x4000)).toBe(0x7f);
    expect(bankAt(written(cartridge, [[0x2000, 0]]), 0x4000)).toBe(1);
    written(cartridge, [[0x0000, 0x0a], [0x4000, 3], [0xa123, 0x33], [0x4000, 0], [0xa123, 0x44]]);
    expect(cartridge.readRam(0xa123)).toBe(0x44);
    cartridge.write(0x4000, 3);
    expect(cartridge.readRam(0xa123)).toBe(0x33);
  });

  it("counts emulated time in its clock, latched on a 0-then-1 write", () => {
    let cycles = 0;
    const cartridge = loadCartridge(bankedRom(0x10, 4, 3), () => cycles);
    const clock = () => [8, 9, 10, 11, 12].map((register) => (cartridge.write(0x4000, register), cartridge.readRam(0xa000)));
    const latch = () => written(cartridge, [[0x6000, 0], [0x6000, 1]]);
    cartridge.write(0x0000, 0x0a);
    cycles = 4_194_304 * (86_400 + 3661) + 100; // a day, an hour, a minute and a second
    expect(clock()).toEqual([0, 0, 0, 0, 0]); // not latched yet
    latch();
    expect(clock()).toEqual([1, 1, 1, 1, 0]);
    written(cartridge, [[0x4000, 12], [0xa000, 0x40]]); // halt
    cycles += 4_194_304 * 10;
    latch();
    expect(clock()).toEqual([1, 1, 1, 1, 0x40]);
    written(cartridge, [[0x4000, 11], [0xa000, 0xff], [0x4000, 12], [0xa000, 0x01]]); // day 511, running
    cycles += 4_194_304 * 86_400;
    latch();
    expect(clock()).toEqual([1, 1, 1, 0, 0x80]); // day 512 wraps to 0 with the carry set
  });
});

describe("MBC5", () => {
  it("selects bank 0 and nine-bit banks at 0x4000", () => {
    const cartridge = loadCartridge(bankedRom(0x19, 512));
    expect(bankAt(cartridge, 0x4000)).toBe(1);
    expect(bankAt(written(cartridge, [[0x2000, 0]]), 0x4000)).toBe(0);
    expect(bankAt(written(cartridge, [[0x2000, 0x23], [0x3000, 1]]), 0x4000)).toBe(0x123);
  });

  it("banks sixteen RAM banks", () => {
    const cartridge = written(loadCartridge(bankedRom(0x1b, 4, 4)), [[0x0000, 0x0a], [0x4000, 0x0f], [0xbfff, 0xf0], [0x4000, 0x01], [0xbfff, 0x01]]);
    cartridge.write(0x4000, 0x0f);
    expect(cartridge.readRam(0xbfff)).toBe(0xf0);
  });
});

describe("loadCartridge", () => {
  it("ignores writes to a plain ROM and reads its title", () => {
    const rom = buildRom({ code: [], title: "POCKET" });
    const cartridge = written(loadCartridge(rom), [[0x0150, 0x12], [0x2000, 3]]);
    expect(cartridge.readRom(0x0150)).toBe(0);
    expect(cartridgeTitle(rom)).toBe("POCKET");
  });

  it("pads a ROM that is not a whole number of banks", () => {
    const rom = buildRom({ code: [], cartridgeType: 0x01, banks: 4 }).subarray(0, 0x9000);
    expect(loadCartridge(rom).readRom(0x4fff)).toBe(0);
    expect(written(loadCartridge(rom), [[0x2000, 3]]).readRom(0x4000)).toBe(0xff);
  });

  it.each<[string, Uint8Array, string]>([
    ["a file shorter than the header", new Uint8Array(0x14f), "too short"],
    ["an MBC2 cartridge", buildRom({ code: [], cartridgeType: 0x05 }), "Cartridge type 0x05 is not supported"],
    ["a camera cartridge", buildRom({ code: [], cartridgeType: 0xfc }), "Cartridge type 0xfc is not supported"],
  ])("refuses %s", (_, rom, message) => {
    expect(() => loadCartridge(rom)).toThrow(CartridgeError);
    expect(() => loadCartridge(rom)).toThrow(message);
  });
});
