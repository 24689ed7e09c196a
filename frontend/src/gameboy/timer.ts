// The divider and the programmable timer. DIV is the top byte of a counter
// that runs at the machine clock; TIMA counts the falling edges of one of its
// bits, chosen by TAC.

const SELECTED_BIT = [9, 3, 5, 7];

export class Timer {
  counter = 0xabcc;
  tima = 0;
  tma = 0;
  private control = 0;

  constructor(private readonly overflow: () => void) {}

  get div(): number {
    return this.counter >> 8;
  }

  get tac(): number {
    return 0xf8 | this.control;
  }

  advance(cycles: number): void {
    const before = this.counter;
    const after = before + cycles;
    this.counter = after & 0xffff;
    if (!(this.control & 4)) return;
    const shift = SELECTED_BIT[this.control & 3] + 1;
    for (let ticks = (after >> shift) - (before >> shift); ticks > 0; ticks--) this.increment();
  }

  // Cycles until TIMA next overflows; Infinity while it is stopped.
  cyclesToOverflow(): number {
    if (!(this.control & 4)) return Infinity;
    const period = 1 << (SELECTED_BIT[this.control & 3] + 1);
    return period - (this.counter & (period - 1)) + (0xff - this.tima) * period;
  }

  // Resetting the counter, or switching the selected bit away, can itself be
  // a falling edge.
  resetDiv(): void {
    if (this.selectedBitHigh()) this.increment();
    this.counter = 0;
  }

  set tac(value: number) {
    const wasHigh = this.selectedBitHigh();
    this.control = value & 7;
    if (wasHigh && !this.selectedBitHigh()) this.increment();
  }

  private selectedBitHigh(): boolean {
    return (this.control & 4) !== 0 && ((this.counter >> SELECTED_BIT[this.control & 3]) & 1) === 1;
  }

  private increment(): void {
    if (this.tima === 0xff) {
      this.tima = this.tma;
      this.overflow();
    } else this.tima++;
  }
}
