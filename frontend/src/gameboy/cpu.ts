// The Game Boy's processor: the whole instruction set with the CB prefix,
// interrupts with the delayed EI, HALT (and its skipped-increment quirk) and
// STOP. Each step runs one instruction or interrupt dispatch and returns the
// clock cycles it took; memory timing within an instruction is not modelled.

export interface CpuBus {
  read(address: number): number;
  write(address: number, value: number): void;
  // Interrupts both requested and enabled (IF & IE), bits 0-4.
  pendingInterrupts(): number;
  acknowledgeInterrupt(bit: number): void;
}

export const FLAG_Z = 0x80;
export const FLAG_N = 0x40;
export const FLAG_H = 0x20;
export const FLAG_C = 0x10;

const signed = (value: number) => (value << 24) >> 24;

export class Cpu {
  // The state the boot program leaves behind on a monochrome Game Boy.
  a = 0x01;
  f = 0xb0;
  b = 0x00;
  c = 0x13;
  d = 0x00;
  e = 0xd8;
  h = 0x01;
  l = 0x4d;
  sp = 0xfffe;
  pc = 0x0100;
  ime = false;
  halted = false;
  stopped = false;
  // An illegal opcode freezes the processor until the game is restarted.
  locked = false;
  private enableAfterNext = false;
  private enabling = false;
  private skipIncrement = false;

  constructor(private readonly bus: CpuBus) {}

  get bc(): number {
    return (this.b << 8) | this.c;
  }
  get de(): number {
    return (this.d << 8) | this.e;
  }
  get hl(): number {
    return (this.h << 8) | this.l;
  }
  set hl(value: number) {
    this.h = (value >> 8) & 0xff;
    this.l = value & 0xff;
  }

  step(): number {
    if (this.stopped || this.locked) return 4;
    let cycles = 0;
    const pending = this.bus.pendingInterrupts();
    if (pending) {
      if (this.halted) {
        this.halted = false;
        cycles = 4;
      }
      if (this.ime) return cycles + this.dispatch(pending);
    }
    if (this.halted) return 4;
    this.enabling = this.enableAfterNext;
    this.enableAfterNext = false;
    cycles += this.execute(this.fetch());
    if (this.enabling) {
      this.ime = true;
      this.enabling = false;
    }
    return cycles;
  }

  private dispatch(pending: number): number {
    const bit = pending & -pending;
    this.ime = false;
    this.bus.acknowledgeInterrupt(bit);
    this.push(this.pc);
    this.pc = 0x40 + 8 * (31 - Math.clz32(bit));
    return 20;
  }

  private fetch(): number {
    const value = this.bus.read(this.pc);
    if (this.skipIncrement) this.skipIncrement = false;
    else this.pc = (this.pc + 1) & 0xffff;
    return value;
  }

  private fetch16(): number {
    const low = this.fetch();
    return low | (this.fetch() << 8);
  }

  private push(value: number): void {
    this.sp = (this.sp - 1) & 0xffff;
    this.bus.write(this.sp, value >> 8);
    this.sp = (this.sp - 1) & 0xffff;
    this.bus.write(this.sp, value & 0xff);
  }

  private pop(): number {
    const low = this.bus.read(this.sp);
    this.sp = (this.sp + 1) & 0xffff;
    const high = this.bus.read(this.sp);
    this.sp = (this.sp + 1) & 0xffff;
    return low | (high << 8);
  }

  // Registers by their three-bit code: B, C, D, E, H, L, (HL), A.
  private getR(code: number): number {
    switch (code) {
      case 0:
        return this.b;
      case 1:
        return this.c;
      case 2:
        return this.d;
      case 3:
        return this.e;
      case 4:
        return this.h;
      case 5:
        return this.l;
      case 6:
        return this.bus.read(this.hl);
      default:
        return this.a;
    }
  }

  private setR(code: number, value: number): void {
    switch (code) {
      case 0:
        this.b = value;
        break;
      case 1:
        this.c = value;
        break;
      case 2:
        this.d = value;
        break;
      case 3:
        this.e = value;
        break;
      case 4:
        this.h = value;
        break;
      case 5:
        this.l = value;
        break;
      case 6:
        this.bus.write(this.hl, value);
        break;
      default:
        this.a = value;
    }
  }

  // Register pairs by their two-bit code: BC, DE, HL, SP (AF for PUSH/POP).
  private getPair(code: number): number {
    return code === 0 ? this.bc : code === 1 ? this.de : code === 2 ? this.hl : this.sp;
  }

  private setPair(code: number, value: number): void {
    value &= 0xffff;
    if (code === 0) {
      this.b = value >> 8;
      this.c = value & 0xff;
    } else if (code === 1) {
      this.d = value >> 8;
      this.e = value & 0xff;
    } else if (code === 2) this.hl = value;
    else this.sp = value;
  }

  private condition(code: number): boolean {
    switch (code) {
      case 0:
        return !(this.f & FLAG_Z);
      case 1:
        return (this.f & FLAG_Z) !== 0;
      case 2:
        return !(this.f & FLAG_C);
      default:
        return (this.f & FLAG_C) !== 0;
    }
  }

  // ADD, ADC, SUB, SBC, AND, XOR, OR, CP by their three-bit code.
  private alu(operation: number, value: number): void {
    const a = this.a;
    switch (operation) {
      case 0:
      case 1: {
        const carry = operation === 1 && this.f & FLAG_C ? 1 : 0;
        const result = a + value + carry;
        this.f =
          (result & 0xff ? 0 : FLAG_Z) |
          ((a & 0x0f) + (value & 0x0f) + carry > 0x0f ? FLAG_H : 0) |
          (result > 0xff ? FLAG_C : 0);
        this.a = result & 0xff;
        return;
      }
      case 2:
      case 3:
      case 7: {
        const carry = operation === 3 && this.f & FLAG_C ? 1 : 0;
        const result = a - value - carry;
        this.f =
          (result & 0xff ? 0 : FLAG_Z) |
          FLAG_N |
          ((a & 0x0f) - (value & 0x0f) - carry < 0 ? FLAG_H : 0) |
          (result < 0 ? FLAG_C : 0);
        if (operation !== 7) this.a = result & 0xff;
        return;
      }
      case 4:
        this.a = a & value;
        this.f = (this.a ? 0 : FLAG_Z) | FLAG_H;
        return;
      case 5:
        this.a = a ^ value;
        this.f = this.a ? 0 : FLAG_Z;
        return;
      default:
        this.a = a | value;
        this.f = this.a ? 0 : FLAG_Z;
    }
  }

  // RLC, RRC, RL, RR, SLA, SRA, SWAP, SRL by their three-bit code.
  private shift(operation: number, value: number): number {
    let result: number;
    let carry: number;
    switch (operation) {
      case 0:
        carry = value >> 7;
        result = ((value << 1) | carry) & 0xff;
        break;
      case 1:
        carry = value & 1;
        result = (value >> 1) | (carry << 7);
        break;
      case 2:
        carry = value >> 7;
        result = ((value << 1) | (this.f & FLAG_C ? 1 : 0)) & 0xff;
        break;
      case 3:
        carry = value & 1;
        result = (value >> 1) | (this.f & FLAG_C ? 0x80 : 0);
        break;
      case 4:
        carry = value >> 7;
        result = (value << 1) & 0xff;
        break;
      case 5:
        carry = value & 1;
        result = (value >> 1) | (value & 0x80);
        break;
      case 6:
        carry = 0;
        result = ((value & 0x0f) << 4) | (value >> 4);
        break;
      default:
        carry = value & 1;
        result = value >> 1;
    }
    this.f = (result ? 0 : FLAG_Z) | (carry ? FLAG_C : 0);
    return result;
  }

  // SP plus a signed byte, as ADD SP,e and LD HL,SP+e compute it: the flags
  // come from the unsigned addition of the low byte.
  private spPlusOffset(): number {
    const offset = this.fetch();
    const sp = this.sp;
    this.f = ((sp & 0x0f) + (offset & 0x0f) > 0x0f ? FLAG_H : 0) | ((sp & 0xff) + offset > 0xff ? FLAG_C : 0);
    return (sp + signed(offset)) & 0xffff;
  }

  private execute(opcode: number): number {
    const y = (opcode >> 3) & 7;
    const z = opcode & 7;
    switch (opcode >> 6) {
      case 0:
        return this.executeLow(y, z);
      case 1:
        if (opcode === 0x76) return this.halt();
        this.setR(y, this.getR(z));
        return y === 6 || z === 6 ? 8 : 4;
      case 2:
        this.alu(y, this.getR(z));
        return z === 6 ? 8 : 4;
      default:
        return this.executeHigh(opcode, y, z);
    }
  }

  private executeLow(y: number, z: number): number {
    const pair = y >> 1;
    switch (z) {
      case 0: {
        if (y === 0) return 4;
        if (y === 1) {
          const address = this.fetch16();
          this.bus.write(address, this.sp & 0xff);
          this.bus.write((address + 1) & 0xffff, this.sp >> 8);
          return 20;
        }
        if (y === 2) {
          this.fetch();
          this.stopped = true;
          return 4;
        }
        const offset = signed(this.fetch());
        if (y === 3 || this.condition(y - 4)) {
          this.pc = (this.pc + offset) & 0xffff;
          return 12;
        }
        return 8;
      }
      case 1: {
        if (!(y & 1)) {
          this.setPair(pair, this.fetch16());
          return 12;
        }
        const hl = this.hl;
        const value = this.getPair(pair);
        const result = hl + value;
        this.f = (this.f & FLAG_Z) | ((hl & 0x0fff) + (value & 0x0fff) > 0x0fff ? FLAG_H : 0) | (result > 0xffff ? FLAG_C : 0);
        this.hl = result & 0xffff;
        return 8;
      }
      case 2: {
        const address = pair === 0 ? this.bc : pair === 1 ? this.de : this.hl;
        if (y & 1) this.a = this.bus.read(address);
        else this.bus.write(address, this.a);
        if (pair === 2) this.hl = (address + 1) & 0xffff;
        else if (pair === 3) this.hl = (address - 1) & 0xffff;
        return 8;
      }
      case 3:
        this.setPair(pair, this.getPair(pair) + (y & 1 ? -1 : 1));
        return 8;
      case 4: {
        const value = this.getR(y);
        const result = (value + 1) & 0xff;
        this.f = (this.f & FLAG_C) | (result ? 0 : FLAG_Z) | ((value & 0x0f) === 0x0f ? FLAG_H : 0);
        this.setR(y, result);
        return y === 6 ? 12 : 4;
      }
      case 5: {
        const value = this.getR(y);
        const result = (value - 1) & 0xff;
        this.f = (this.f & FLAG_C) | (result ? 0 : FLAG_Z) | FLAG_N | ((value & 0x0f) === 0 ? FLAG_H : 0);
        this.setR(y, result);
        return y === 6 ? 12 : 4;
      }
      case 6:
        this.setR(y, this.fetch());
        return y === 6 ? 12 : 8;
      default:
        this.executeAccumulator(y);
        return 4;
    }
  }

  // RLCA, RRCA, RLA, RRA, DAA, CPL, SCF, CCF.
  private executeAccumulator(y: number): void {
    const f = this.f;
    switch (y) {
      case 4: {
        let a = this.a;
        let correction = 0;
        let carry = (f & FLAG_C) !== 0;
        if (f & FLAG_H || (!(f & FLAG_N) && (a & 0x0f) > 9)) correction |= 0x06;
        if (carry || (!(f & FLAG_N) && a > 0x99)) {
          correction |= 0x60;
          carry = true;
        }
        a = (f & FLAG_N ? a - correction : a + correction) & 0xff;
        this.a = a;
        this.f = (f & FLAG_N) | (a ? 0 : FLAG_Z) | (carry ? FLAG_C : 0);
        return;
      }
      case 5:
        this.a ^= 0xff;
        this.f = f | FLAG_N | FLAG_H;
        return;
      case 6:
        this.f = (f & FLAG_Z) | FLAG_C;
        return;
      case 7:
        this.f = (f & FLAG_Z) | (f & FLAG_C ? 0 : FLAG_C);
        return;
      default:
        this.a = this.shift(y, this.a);
        this.f &= ~FLAG_Z;
    }
  }

  private executeHigh(opcode: number, y: number, z: number): number {
    switch (z) {
      case 0:
        if (y < 4) {
          if (!this.condition(y)) return 8;
          this.pc = this.pop();
          return 20;
        }
        if (y === 4) {
          this.bus.write(0xff00 | this.fetch(), this.a);
          return 12;
        }
        if (y === 5) {
          this.sp = this.spPlusOffset();
          return 16;
        }
        if (y === 6) {
          this.a = this.bus.read(0xff00 | this.fetch());
          return 12;
        }
        this.hl = this.spPlusOffset();
        return 12;
      case 1:
        if (!(y & 1)) {
          const value = this.pop();
          if (y === 6) {
            this.a = value >> 8;
            this.f = value & 0xf0;
          } else this.setPair(y >> 1, value);
          return 12;
        }
        if (y === 1 || y === 3) {
          this.pc = this.pop();
          if (y === 3) this.ime = true;
          return 16;
        }
        if (y === 5) {
          this.pc = this.hl;
          return 4;
        }
        this.sp = this.hl;
        return 8;
      case 2: {
        if (y < 4) {
          const target = this.fetch16();
          if (!this.condition(y)) return 12;
          this.pc = target;
          return 16;
        }
        const address = y === 4 || y === 6 ? 0xff00 | this.c : this.fetch16();
        if (y < 6) this.bus.write(address, this.a);
        else this.a = this.bus.read(address);
        return y & 1 ? 16 : 8;
      }
      case 3:
        if (y === 0) {
          this.pc = this.fetch16();
          return 16;
        }
        if (y === 1) return this.executePrefixed();
        if (y === 6) {
          this.ime = false;
          this.enableAfterNext = false;
          this.enabling = false;
          return 4;
        }
        if (y === 7) {
          this.enableAfterNext = true;
          return 4;
        }
        return this.lock();
      case 4: {
        if (y >= 4) return this.lock();
        const target = this.fetch16();
        if (!this.condition(y)) return 12;
        this.push(this.pc);
        this.pc = target;
        return 24;
      }
      case 5:
        if (!(y & 1)) {
          this.push(y === 6 ? (this.a << 8) | this.f : this.getPair(y >> 1));
          return 16;
        }
        if (y !== 1) return this.lock();
        {
          const target = this.fetch16();
          this.push(this.pc);
          this.pc = target;
        }
        return 24;
      case 6:
        this.alu(y, this.fetch());
        return 8;
      default:
        this.push(this.pc);
        this.pc = opcode & 0x38;
        return 16;
    }
  }

  private executePrefixed(): number {
    const opcode = this.fetch();
    const y = (opcode >> 3) & 7;
    const z = opcode & 7;
    const value = this.getR(z);
    switch (opcode >> 6) {
      case 0:
        this.setR(z, this.shift(y, value));
        break;
      case 1:
        this.f = (this.f & FLAG_C) | FLAG_H | ((value >> y) & 1 ? 0 : FLAG_Z);
        return z === 6 ? 12 : 8;
      case 2:
        this.setR(z, value & ~(1 << y));
        break;
      default:
        this.setR(z, value | (1 << y));
    }
    return z === 6 ? 16 : 8;
  }

  private halt(): number {
    if (!this.ime && this.bus.pendingInterrupts()) this.skipIncrement = true;
    else this.halted = true;
    return 4;
  }

  private lock(): number {
    this.locked = true;
    return 4;
  }
}
