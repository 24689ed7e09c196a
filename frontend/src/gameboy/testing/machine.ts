// Runs test programs on the emulator until they reach a given address.
import { NEW_PALETTE } from "../../formats/palette";
import { GameBoy } from "../gameboy";
import { buildRom, CODE_START, type RomOptions } from "./romBuilder";

export function runUntil(gameBoy: GameBoy, addresses: number | number[], limit = 500_000): GameBoy {
  const targets = Array.isArray(addresses) ? addresses : [addresses];
  for (let step = 0; step < limit; step++) {
    if (targets.includes(gameBoy.cpu.pc)) return gameBoy;
    gameBoy.step();
  }
  throw new Error(`The program never reached ${targets.map((address) => address.toString(16)).join(", ")}`);
}

// The code runs from 0x150 and ends in a jump to itself, where the run stops.
export function runProgram(code: number[], options: Omit<RomOptions, "code"> = {}): GameBoy {
  const gameBoy = new GameBoy(buildRom({ ...options, code: [...code, 0x18, 0xfe] }), NEW_PALETTE);
  return runUntil(gameBoy, CODE_START + code.length);
}
