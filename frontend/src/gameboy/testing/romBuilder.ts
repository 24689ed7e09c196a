// Builds small Game Boy ROMs from opcodes, for the emulator's tests and for
// the homebrew game that fixture cards carry.

export const CODE_START = 0x150;
const BANK = 0x4000;

// Machine code with labels; relative and absolute jumps are resolved when
// the program is assembled.
export class Program {
  private readonly code: number[] = [];
  private readonly labels = new Map<string, number>();
  private readonly fixups: { at: number; label: string; relative: boolean }[] = [];

  constructor(readonly origin = CODE_START) {}

  get address(): number {
    return this.origin + this.code.length;
  }

  emit(...bytes: number[]): this {
    this.code.push(...bytes.map((byte) => byte & 0xff));
    return this;
  }

  label(name: string): this {
    this.labels.set(name, this.address);
    return this;
  }

  // JR and JR cc (0x18, 0x20, 0x28, 0x30, 0x38) to a label.
  jr(opcode: number, label: string): this {
    this.code.push(opcode, 0);
    this.fixups.push({ at: this.code.length - 1, label, relative: true });
    return this;
  }

  // JP, JP cc, CALL, CALL cc, or LD rr,nn (any opcode with a 16-bit operand).
  withAddress(opcode: number, label: string): this {
    this.code.push(opcode, 0, 0);
    this.fixups.push({ at: this.code.length - 2, label, relative: false });
    return this;
  }

  labelAddress(name: string): number {
    const address = this.labels.get(name);
    if (address === undefined) throw new Error(`No label ${name}`);
    return address;
  }

  assemble(): number[] {
    const bytes = [...this.code];
    for (const { at, label, relative } of this.fixups) {
      const target = this.labelAddress(label);
      if (relative) {
        const offset = target - (this.origin + at + 1);
        if (offset < -128 || offset > 127) throw new Error(`Label ${label} is out of reach of a relative jump`);
        bytes[at] = offset & 0xff;
      } else {
        bytes[at] = target & 0xff;
        bytes[at + 1] = target >> 8;
      }
    }
    return bytes;
  }
}

export interface RomOptions {
  // Placed at 0x150, where the entry point jumps.
  code: number[] | Program;
  title?: string;
  cartridgeType?: number;
  banks?: number;
  ramSizeCode?: number;
  // Further bytes by absolute ROM offset (interrupt vectors, data, other banks).
  data?: [offset: number, bytes: ArrayLike<number>][];
}

export function buildRom(options: RomOptions): Uint8Array {
  const banks = options.banks ?? 2;
  const rom = new Uint8Array(banks * BANK);
  rom.set([0x00, 0xc3, CODE_START & 0xff, CODE_START >> 8], 0x100); // nop; jp CODE_START
  const title = options.title ?? "TESSARY TEST";
  rom.set(Array.from(title.slice(0, 15), (character) => character.charCodeAt(0)), 0x134);
  rom[0x147] = options.cartridgeType ?? 0;
  rom[0x148] = Math.log2(banks) - 1;
  rom[0x149] = options.ramSizeCode ?? 0;
  let checksum = 0;
  for (let address = 0x134; address <= 0x14c; address++) checksum = (checksum - rom[address] - 1) & 0xff;
  rom[0x14d] = checksum;
  const code = options.code instanceof Program ? options.code.assemble() : options.code;
  rom.set(code, CODE_START);
  for (const [offset, bytes] of options.data ?? []) rom.set(bytes, offset);
  return rom;
}
