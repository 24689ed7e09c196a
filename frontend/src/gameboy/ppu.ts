// The picture processor: line timing (modes 2, 3, 0 and the vertical blank),
// its interrupts, and a scan-line renderer for the background, the window
// and the sprites. Each pixel is kept as layer and shade, not as a colour, so
// that the colour sets can change while the game runs.

export const SCREEN_WIDTH = 160;
export const SCREEN_HEIGHT = 144;
export const CYCLES_PER_FRAME = 70_224;
const CYCLES_PER_LINE = 456;

// shade buffer value = layer × 4 + shade; LCD_OFF marks a blank screen.
export const LAYER_BACKGROUND = 0;
export const LAYER_WINDOW = 1;
export const LAYER_OBJ0 = 2;
export const LAYER_OBJ1 = 3;
export const LCD_OFF = 16;

export const INTERRUPT_VBLANK = 1;
export const INTERRUPT_STAT = 2;

export class Ppu {
  readonly vram = new Uint8Array(0x2000);
  readonly oam = new Uint8Array(0xa0);
  readonly shades = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT).fill(LCD_OFF);
  frameReady = false;

  scy = 0;
  scx = 0;
  ly = 0;
  lyc = 0;
  bgp = 0xfc;
  obp0 = 0xff;
  obp1 = 0xff;
  wy = 0;
  wx = 0;
  private control = 0x91;
  private statEnables = 0;
  private mode = 2;
  private dot = 0;
  private offCycles = 0;
  // The dot at which the current mode ends, so most steps cost one compare.
  private modeEnd = 80;
  private windowLine = 0;
  private windowReached = false;
  private statLine = false;
  private readonly lineColours = new Uint8Array(SCREEN_WIDTH);
  private readonly spriteTaken = new Uint8Array(SCREEN_WIDTH);
  private readonly lineSprites = new Int32Array(10);

  constructor(private readonly interrupt: (bit: number) => void) {}

  get lcdc(): number {
    return this.control;
  }

  set lcdc(value: number) {
    const wasOn = this.control & 0x80;
    this.control = value;
    if (wasOn && !(value & 0x80)) {
      this.ly = 0;
      this.dot = 0;
      this.mode = 0;
      this.modeEnd = CYCLES_PER_LINE;
      this.offCycles = 0;
    } else if (!wasOn && value & 0x80) {
      this.ly = 0;
      this.dot = 0;
      this.windowLine = 0;
      this.windowReached = false;
      this.startLine();
    }
    this.updateStat();
  }

  get stat(): number {
    const on = this.control & 0x80;
    return 0x80 | this.statEnables | (this.ly === this.lyc ? 4 : 0) | (on ? this.mode : 0);
  }

  set stat(value: number) {
    this.statEnables = value & 0x78;
    this.updateStat();
  }

  setLyc(value: number): void {
    this.lyc = value;
    this.updateStat();
  }

  advance(cycles: number): void {
    if (!(this.control & 0x80)) {
      this.offCycles += cycles;
      if (this.offCycles >= CYCLES_PER_FRAME) {
        this.offCycles -= CYCLES_PER_FRAME;
        this.shades.fill(LCD_OFF);
        this.frameReady = true;
      }
      return;
    }
    this.dot += cycles;
    while (this.dot >= this.modeEnd) {
      if (this.mode === 2) {
        this.mode = 3;
        this.modeEnd = 252;
      } else if (this.mode === 3) {
        this.renderLine();
        this.setMode(0);
        this.modeEnd = CYCLES_PER_LINE;
      } else {
        this.dot -= CYCLES_PER_LINE;
        this.ly++;
        if (this.ly === SCREEN_HEIGHT) {
          this.setMode(1);
          this.interrupt(INTERRUPT_VBLANK);
          this.frameReady = true;
        } else if (this.ly === 154) {
          this.ly = 0;
          this.windowLine = 0;
          this.windowReached = false;
          this.startLine();
        } else if (this.ly < SCREEN_HEIGHT) this.startLine();
        else this.updateStat();
      }
    }
  }

  private startLine(): void {
    if (this.ly === this.wy) this.windowReached = true;
    this.setMode(2);
    this.modeEnd = 80;
  }

  // Cycles until the next change of mode (or, with the LCD off, the next
  // blank frame): nothing the processor can see happens before then.
  cyclesToNextEvent(): number {
    if (!(this.control & 0x80)) return CYCLES_PER_FRAME - this.offCycles;
    return this.modeEnd - this.dot;
  }

  private setMode(mode: number): void {
    this.mode = mode;
    this.updateStat();
  }

  // The STAT interrupt fires on a rising edge of the OR of its sources.
  private updateStat(): void {
    const enables = this.statEnables;
    const on = (this.control & 0x80) !== 0;
    const line =
      on &&
      ((enables & 0x40 && this.ly === this.lyc) ||
        (enables & 0x08 && this.mode === 0) ||
        (enables & 0x10 && this.mode === 1) ||
        (enables & 0x20 && this.mode === 2));
    if (line && !this.statLine) this.interrupt(INTERRUPT_STAT);
    this.statLine = Boolean(line);
  }

  private renderLine(): void {
    const base = this.ly * SCREEN_WIDTH;
    const control = this.control;
    if (control & 1) {
      const map = control & 0x08 ? 0x1c00 : 0x1800;
      this.drawTiles(map, (this.scy + this.ly) & 0xff, this.scx, 0, LAYER_BACKGROUND, base);
      if (control & 0x20 && this.windowReached && this.wx <= 166) {
        const left = this.wx - 7;
        this.drawTiles(control & 0x40 ? 0x1c00 : 0x1800, this.windowLine, -left, Math.max(0, left), LAYER_WINDOW, base);
        this.windowLine++;
      }
    } else {
      // Background and window off: a blank line behind the sprites.
      this.shades.fill(LAYER_BACKGROUND * 4, base, base + SCREEN_WIDTH);
      this.lineColours.fill(0);
    }
    if (control & 2) this.drawSprites(base);
  }

  private drawTiles(map: number, y: number, scrollX: number, from: number, layer: number, base: number): void {
    const vram = this.vram;
    const shades = this.shades;
    const colours = this.lineColours;
    const unsignedTiles = (this.control & 0x10) !== 0;
    const row = map + (y >> 3) * 32;
    const fineY = (y & 7) * 2;
    const palette = this.bgp;
    const layerBase = layer * 4;
    const shade0 = layerBase + (palette & 3);
    const shade1 = layerBase + ((palette >> 2) & 3);
    const shade2 = layerBase + ((palette >> 4) & 3);
    const shade3 = layerBase + ((palette >> 6) & 3);
    // A tile row at a time: its two bytes are read once for its 8 pixels.
    let x = from;
    while (x < SCREEN_WIDTH) {
      const px = (x + scrollX) & 0xff;
      const tile = vram[row + (px >> 3)];
      const address = (unsignedTiles ? tile * 16 : 0x1000 + ((tile << 24) >> 24) * 16) + fineY;
      const low = vram[address];
      const high = vram[address + 1];
      for (let bit = 7 - (px & 7); bit >= 0 && x < SCREEN_WIDTH; bit--, x++) {
        const colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
        colours[x] = colour;
        shades[base + x] = colour === 0 ? shade0 : colour === 1 ? shade1 : colour === 2 ? shade2 : shade3;
      }
    }
  }

  // Up to ten sprites a line, chosen in OAM order; where they overlap the one
  // with the smaller x (then the lower OAM index) wins, and only then does its
  // behind-background flag count.
  private drawSprites(base: number): void {
    const oam = this.oam;
    const height = this.control & 4 ? 16 : 8;
    const sprites = this.lineSprites;
    let count = 0;
    for (let index = 0; index < 40 && count < 10; index++) {
      const top = oam[index * 4] - 16;
      if (this.ly >= top && this.ly < top + height) sprites[count++] = index;
    }
    for (let i = 1; i < count; i++) {
      const sprite = sprites[i];
      let j = i - 1;
      while (j >= 0 && oam[sprites[j] * 4 + 1] > oam[sprite * 4 + 1]) {
        sprites[j + 1] = sprites[j];
        j--;
      }
      sprites[j + 1] = sprite;
    }
    const taken = this.spriteTaken;
    taken.fill(0);
    for (let i = 0; i < count; i++) {
      const at = sprites[i] * 4;
      const left = oam[at + 1] - 8;
      const attributes = oam[at + 3];
      let row = this.ly - (oam[at] - 16);
      if (attributes & 0x40) row = height - 1 - row;
      const tile = height === 16 ? oam[at + 2] & 0xfe : oam[at + 2];
      const address = tile * 16 + row * 2;
      const low = this.vram[address];
      const high = this.vram[address + 1];
      const second = (attributes & 0x10) !== 0;
      const palette = second ? this.obp1 : this.obp0;
      const layerBase = (second ? LAYER_OBJ1 : LAYER_OBJ0) * 4;
      for (let column = 0; column < 8; column++) {
        const x = left + column;
        if (x < 0 || x >= SCREEN_WIDTH || taken[x]) continue;
        const bit = attributes & 0x20 ? column : 7 - column;
        const colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
        if (colour === 0) continue;
        taken[x] = 1;
        if (attributes & 0x80 && this.lineColours[x] !== 0) continue;
        this.shades[base + x] = layerBase + ((palette >> (colour * 2)) & 3);
      }
    }
  }
}
