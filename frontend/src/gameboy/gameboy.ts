// A monochrome Game Boy without sound: processor, memory map, picture
// processor, timer, joypad and cartridge. Frames come out as 160 × 144 RGBA
// pictures coloured by five colour sets (background, window, the two sprite
// palettes and the LCD-off colour) that can change at any time.
import type { PaletteColours } from "../formats/palette";
import { loadCartridge, type Cartridge } from "./cartridge";
import { Cpu, type CpuBus } from "./cpu";
import {
  CYCLES_PER_FRAME,
  LAYER_BACKGROUND,
  LAYER_OBJ0,
  LAYER_OBJ1,
  LAYER_WINDOW,
  LCD_OFF,
  Ppu,
  SCREEN_HEIGHT,
  SCREEN_WIDTH,
} from "./ppu";
import { Timer } from "./timer";

export { SCREEN_HEIGHT, SCREEN_WIDTH } from "./ppu";

export const BUTTON = {
  RIGHT: 0x01,
  LEFT: 0x02,
  UP: 0x04,
  DOWN: 0x08,
  A: 0x10,
  B: 0x20,
  SELECT: 0x40,
  START: 0x80,
} as const;

const INTERRUPT_TIMER = 0x04;
const INTERRUPT_SERIAL = 0x08;
const INTERRUPT_JOYPAD = 0x10;

export class GameBoy implements CpuBus {
  readonly cpu: Cpu;
  readonly ppu: Ppu;
  readonly timer: Timer;
  readonly frame = new Uint8ClampedArray(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
  private readonly frameWords = new Uint32Array(this.frame.buffer);
  // One RGBA word per shade buffer value (layer × 4 + shade, and LCD off).
  private readonly colourWords = new Uint32Array(LCD_OFF + 1);
  private readonly cartridge: Cartridge;
  private readonly wram = new Uint8Array(0x2000);
  private readonly hram = new Uint8Array(0x7f);
  private readonly io = new Uint8Array(0x80);
  private interruptFlags = 0x01;
  private interruptEnable = 0;
  private joypadSelect = 0x30;
  private buttons = 0;
  private dmaSource = 0xff;
  private cycles = 0;

  constructor(rom: Uint8Array, colours: PaletteColours) {
    this.cartridge = loadCartridge(rom, () => this.cycles);
    const interrupt = (bit: number) => {
      this.interruptFlags |= bit;
    };
    this.cpu = new Cpu(this);
    this.ppu = new Ppu(interrupt);
    this.timer = new Timer(() => interrupt(INTERRUPT_TIMER));
    this.setColours(colours);
  }

  setColours(colours: PaletteColours): void {
    const bytes = new Uint8Array(this.colourWords.buffer);
    const layers = [
      [LAYER_BACKGROUND, colours.background],
      [LAYER_WINDOW, colours.window],
      [LAYER_OBJ0, colours.obj0],
      [LAYER_OBJ1, colours.obj1],
    ] as const;
    for (const [layer, group] of layers) group.forEach((colour, shade) => bytes.set([...colour, 255], (layer * 4 + shade) * 4));
    bytes.set([...colours.off, 255], LCD_OFF * 4);
  }

  // Pressed buttons as a mask of BUTTON values.
  setButtons(pressed: number): void {
    if (pressed & ~this.buttons) {
      this.interruptFlags |= INTERRUPT_JOYPAD;
      this.cpu.stopped = false;
    }
    this.buttons = pressed;
  }

  // While the processor waits (HALT with nothing pending, STOP, locked),
  // time moves on to the next event of the picture processor or the timer
  // in one step instead of four cycles at a time.
  step(): number {
    const cpu = this.cpu;
    let cycles: number;
    if ((cpu.halted && !this.pendingInterrupts()) || cpu.stopped || cpu.locked) {
      const wait = Math.min(this.ppu.cyclesToNextEvent(), this.timer.cyclesToOverflow());
      cycles = Math.max(4, (wait + 3) & ~3);
    } else cycles = cpu.step();
    this.timer.advance(cycles);
    this.ppu.advance(cycles);
    this.cycles += cycles;
    return cycles;
  }

  // Runs to the next finished frame (at most two frames' time, should a game
  // keep switching the screen on and off) and returns it coloured.
  runFrame(): Uint8ClampedArray {
    const ppu = this.ppu;
    ppu.frameReady = false;
    for (let budget = 2 * CYCLES_PER_FRAME; !ppu.frameReady && budget > 0; ) budget -= this.step();
    return this.colourFrame();
  }

  // The last frame in the current colour sets.
  colourFrame(): Uint8ClampedArray {
    const shades = this.ppu.shades;
    const words = this.frameWords;
    const colours = this.colourWords;
    for (let index = 0; index < shades.length; index++) words[index] = colours[shades[index]];
    return this.frame;
  }

  pendingInterrupts(): number {
    return this.interruptFlags & this.interruptEnable & 0x1f;
  }

  acknowledgeInterrupt(bit: number): void {
    this.interruptFlags &= ~bit;
  }

  read(address: number): number {
    if (address < 0x8000) return this.cartridge.readRom(address);
    if (address < 0xa000) return this.ppu.vram[address & 0x1fff];
    if (address < 0xc000) return this.cartridge.readRam(address);
    if (address < 0xfe00) return this.wram[address & 0x1fff]; // 0xE000 on mirrors 0xC000
    if (address < 0xfea0) return this.ppu.oam[address - 0xfe00];
    if (address < 0xff00) return 0xff;
    if (address === 0xffff) return this.interruptEnable;
    if (address >= 0xff80) return this.hram[address - 0xff80];
    return this.readIo(address);
  }

  write(address: number, value: number): void {
    if (address < 0x8000 || (address >= 0xa000 && address < 0xc000)) this.cartridge.write(address, value);
    else if (address < 0xa000) this.ppu.vram[address & 0x1fff] = value;
    else if (address < 0xfe00) this.wram[address & 0x1fff] = value;
    else if (address < 0xfea0) this.ppu.oam[address - 0xfe00] = value;
    else if (address < 0xff00) return;
    else if (address === 0xffff) this.interruptEnable = value;
    else if (address >= 0xff80) this.hram[address - 0xff80] = value;
    else this.writeIo(address, value);
  }

  private readJoypad(): number {
    let low = 0x0f;
    if (!(this.joypadSelect & 0x10)) low &= ~this.buttons & 0x0f;
    if (!(this.joypadSelect & 0x20)) low &= ~(this.buttons >> 4) & 0x0f;
    return 0xc0 | this.joypadSelect | low;
  }

  private readIo(address: number): number {
    const ppu = this.ppu;
    switch (address) {
      case 0xff00:
        return this.readJoypad();
      case 0xff02:
        return this.io[0x02] | 0x7e;
      case 0xff04:
        return this.timer.div;
      case 0xff05:
        return this.timer.tima;
      case 0xff06:
        return this.timer.tma;
      case 0xff07:
        return this.timer.tac;
      case 0xff0f:
        return 0xe0 | this.interruptFlags;
      case 0xff40:
        return ppu.lcdc;
      case 0xff41:
        return ppu.stat;
      case 0xff42:
        return ppu.scy;
      case 0xff43:
        return ppu.scx;
      case 0xff44:
        return ppu.ly;
      case 0xff45:
        return ppu.lyc;
      case 0xff46:
        return this.dmaSource;
      case 0xff47:
        return ppu.bgp;
      case 0xff48:
        return ppu.obp0;
      case 0xff49:
        return ppu.obp1;
      case 0xff4a:
        return ppu.wy;
      case 0xff4b:
        return ppu.wx;
      default:
        // Serial data and the sound registers read back what was written.
        return address === 0xff01 || (address >= 0xff10 && address < 0xff40) ? this.io[address & 0x7f] : 0xff;
    }
  }

  private writeIo(address: number, value: number): void {
    const ppu = this.ppu;
    switch (address) {
      case 0xff00:
        this.joypadSelect = value & 0x30;
        return;
      case 0xff02:
        // No link partner: a transfer on the internal clock ends at once and
        // shifts in ones, as with no cable attached.
        if ((value & 0x81) === 0x81) {
          this.io[0x01] = 0xff;
          this.io[0x02] = value & 0x7f;
          this.interruptFlags |= INTERRUPT_SERIAL;
        } else this.io[0x02] = value;
        return;
      case 0xff04:
        this.timer.resetDiv();
        return;
      case 0xff05:
        this.timer.tima = value;
        return;
      case 0xff06:
        this.timer.tma = value;
        return;
      case 0xff07:
        this.timer.tac = value;
        return;
      case 0xff0f:
        this.interruptFlags = value & 0x1f;
        return;
      case 0xff40:
        ppu.lcdc = value;
        return;
      case 0xff41:
        ppu.stat = value;
        return;
      case 0xff42:
        ppu.scy = value;
        return;
      case 0xff43:
        ppu.scx = value;
        return;
      case 0xff45:
        ppu.setLyc(value);
        return;
      case 0xff46:
        this.dmaSource = value;
        for (let index = 0; index < 0xa0; index++) ppu.oam[index] = this.read((value << 8) | index);
        return;
      case 0xff47:
        ppu.bgp = value;
        return;
      case 0xff48:
        ppu.obp0 = value;
        return;
      case 0xff49:
        ppu.obp1 = value;
        return;
      case 0xff4a:
        ppu.wy = value;
        return;
      case 0xff4b:
        ppu.wx = value;
        return;
      default:
        this.io[address & 0x7f] = value;
    }
  }
}
