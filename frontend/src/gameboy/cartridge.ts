// Game Boy cartridges: the ROM header and the memory bank controllers the
// preview supports (none, MBC1, MBC3 with its clock, MBC5). Battery memory
// lives only as long as the preview runs.

export class CartridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CartridgeError";
  }
}

export interface Cartridge {
  readRom(address: number): number;
  readRam(address: number): number;
  write(address: number, value: number): void;
}

const BANK = 0x4000;
const RAM_BANK = 0x2000;
const RAM_SIZES = [0, 0x800, 0x2000, 0x8000, 0x20000, 0x10000];

// Pads the image to a power-of-two number of 16 KiB banks, so that a bank
// number can be masked the way the address lines wrap on a real cartridge.
function paddedRom(rom: Uint8Array): Uint8Array {
  let banks = 2;
  while (banks * BANK < rom.length) banks *= 2;
  if (banks * BANK === rom.length) return rom;
  const padded = new Uint8Array(banks * BANK).fill(0xff);
  padded.set(rom);
  return padded;
}

abstract class BankedCartridge implements Cartridge {
  protected readonly rom: Uint8Array;
  protected readonly ram: Uint8Array;
  protected readonly romMask: number;
  protected ramEnabled = false;

  constructor(rom: Uint8Array, ramSize: number) {
    this.rom = paddedRom(rom);
    this.ram = new Uint8Array(ramSize);
    this.romMask = this.rom.length / BANK - 1;
  }

  abstract readRom(address: number): number;
  abstract readRam(address: number): number;
  abstract write(address: number, value: number): void;

  protected romAt(bank: number, address: number): number {
    return this.rom[(bank & this.romMask) * BANK + (address & 0x3fff)];
  }

  protected ramAt(bank: number, address: number): number {
    if (!this.ramEnabled || this.ram.length === 0) return 0xff;
    return this.ram[(bank * RAM_BANK + (address & 0x1fff)) % this.ram.length];
  }

  protected storeRam(bank: number, address: number, value: number): void {
    if (!this.ramEnabled || this.ram.length === 0) return;
    this.ram[(bank * RAM_BANK + (address & 0x1fff)) % this.ram.length] = value;
  }
}

class PlainCartridge extends BankedCartridge {
  constructor(rom: Uint8Array, ramSize: number) {
    super(rom, ramSize);
    this.ramEnabled = true;
  }
  readRom(address: number): number {
    return this.rom[address];
  }
  readRam(address: number): number {
    return this.ramAt(0, address);
  }
  write(address: number, value: number): void {
    if (address >= 0xa000) this.storeRam(0, address, value);
  }
}

class Mbc1 extends BankedCartridge {
  private low = 1;
  private high = 0;
  private mode = 0;

  readRom(address: number): number {
    if (address < BANK) return this.romAt(this.mode ? this.high << 5 : 0, address);
    return this.romAt((this.high << 5) | this.low, address);
  }
  readRam(address: number): number {
    return this.ramAt(this.mode ? this.high : 0, address);
  }
  write(address: number, value: number): void {
    if (address < 0x2000) this.ramEnabled = (value & 0x0f) === 0x0a;
    else if (address < 0x4000) this.low = value & 0x1f || 1;
    else if (address < 0x6000) this.high = value & 3;
    else if (address < 0x8000) this.mode = value & 1;
    else this.storeRam(this.mode ? this.high : 0, address, value);
  }
}

const CYCLES_PER_SECOND = 4_194_304;

// The MBC3 clock counts emulated time: it is brought up to date from the
// machine's cycle count whenever a game touches it.
class RealTimeClock {
  private seconds = 0; // since day 0, 00:00:00
  private remainder = 0;
  private lastCycles = 0;
  halted = false;
  carry = false;
  latched = new Uint8Array(5);

  constructor(private readonly cycles: () => number) {}

  private update(): void {
    const now = this.cycles();
    if (!this.halted) {
      const elapsed = this.remainder + (now - this.lastCycles);
      this.seconds += Math.floor(elapsed / CYCLES_PER_SECOND);
      this.remainder = elapsed % CYCLES_PER_SECOND;
      if (this.seconds >= 512 * 86400) {
        this.seconds %= 512 * 86400;
        this.carry = true;
      }
    }
    this.lastCycles = now;
  }

  private registers(): number[] {
    const days = Math.floor(this.seconds / 86400);
    const inDay = this.seconds % 86400;
    return [
      inDay % 60,
      Math.floor(inDay / 60) % 60,
      Math.floor(inDay / 3600),
      days & 0xff,
      ((days >> 8) & 1) | (this.halted ? 0x40 : 0) | (this.carry ? 0x80 : 0),
    ];
  }

  latch(): void {
    this.update();
    this.latched.set(this.registers());
  }

  write(register: number, value: number): void {
    this.update();
    const values = this.registers();
    values[register] = value;
    if (register === 0) this.remainder = 0;
    this.halted = (values[4] & 0x40) !== 0;
    this.carry = (values[4] & 0x80) !== 0;
    const days = (values[3] & 0xff) | ((values[4] & 1) << 8);
    this.seconds = days * 86400 + (values[2] & 0x1f) * 3600 + (values[1] & 0x3f) * 60 + (values[0] & 0x3f);
    this.latched[register] = value;
  }
}

class Mbc3 extends BankedCartridge {
  private romBank = 1;
  private select = 0;
  private latchArmed = false;
  private readonly clock: RealTimeClock | null;

  constructor(rom: Uint8Array, ramSize: number, cycles: (() => number) | null) {
    super(rom, ramSize);
    this.clock = cycles ? new RealTimeClock(cycles) : null;
  }

  readRom(address: number): number {
    return address < BANK ? this.rom[address] : this.romAt(this.romBank, address);
  }
  readRam(address: number): number {
    if (this.select >= 8) {
      if (!this.ramEnabled || !this.clock || this.select > 0x0c) return 0xff;
      return this.clock.latched[this.select - 8];
    }
    return this.ramAt(this.select & 3, address);
  }
  write(address: number, value: number): void {
    if (address < 0x2000) this.ramEnabled = (value & 0x0f) === 0x0a;
    else if (address < 0x4000) this.romBank = value & 0x7f || 1;
    else if (address < 0x6000) this.select = value & 0x0f;
    else if (address < 0x8000) {
      if (this.latchArmed && value === 1) this.clock?.latch();
      this.latchArmed = value === 0;
    } else if (this.select >= 8) {
      if (this.ramEnabled && this.clock && this.select <= 0x0c) this.clock.write(this.select - 8, value);
    } else this.storeRam(this.select & 3, address, value);
  }
}

class Mbc5 extends BankedCartridge {
  private romBank = 1;
  private ramBank = 0;

  readRom(address: number): number {
    return address < BANK ? this.rom[address] : this.romAt(this.romBank, address);
  }
  readRam(address: number): number {
    return this.ramAt(this.ramBank, address);
  }
  write(address: number, value: number): void {
    if (address < 0x2000) this.ramEnabled = (value & 0x0f) === 0x0a;
    else if (address < 0x3000) this.romBank = (this.romBank & 0x100) | value;
    else if (address < 0x4000) this.romBank = (this.romBank & 0xff) | ((value & 1) << 8);
    else if (address < 0x6000) this.ramBank = value & 0x0f;
    else if (address >= 0xa000) this.storeRam(this.ramBank, address, value);
  }
}

export const HEADER_END = 0x150;

export function cartridgeTitle(rom: Uint8Array): string {
  let title = "";
  for (let address = 0x134; address < 0x144 && rom[address] !== 0; address++) {
    const code = rom[address];
    if (code < 0x20 || code > 0x7e) break;
    title += String.fromCharCode(code);
  }
  return title.trim();
}

// `cycles` reports the machine's elapsed cycles, for the MBC3 clock.
export function loadCartridge(rom: Uint8Array, cycles: () => number = () => 0): Cartridge {
  if (rom.length < HEADER_END) throw new CartridgeError("The file is too short to be a Game Boy ROM");
  const type = rom[0x147];
  const ramSize = RAM_SIZES[rom[0x149]] ?? 0;
  switch (type) {
    case 0x00:
      return new PlainCartridge(rom, 0);
    case 0x08:
    case 0x09:
      return new PlainCartridge(rom, Math.min(ramSize, RAM_BANK));
    case 0x01:
      return new Mbc1(rom, 0);
    case 0x02:
    case 0x03:
      return new Mbc1(rom, ramSize);
    case 0x0f:
    case 0x10:
      return new Mbc3(rom, type === 0x10 ? ramSize : 0, cycles);
    case 0x11:
    case 0x12:
    case 0x13:
      return new Mbc3(rom, type === 0x11 ? 0 : ramSize, null);
    case 0x19:
    case 0x1c:
      return new Mbc5(rom, 0);
    case 0x1a:
    case 0x1b:
    case 0x1d:
    case 0x1e:
      return new Mbc5(rom, ramSize);
    default:
      throw new CartridgeError(`Cartridge type 0x${type.toString(16).padStart(2, "0")} is not supported`);
  }
}
