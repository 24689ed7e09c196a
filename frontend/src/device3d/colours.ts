// The handheld's colour names and what each draws in.

export const COLOUR_VALUES = {
  black: "rgb(0,0,0)",
  white: "rgb(245,245,245)",
  glow: "rgb(163, 195, 138)",
  trans_purple: "rgb(205,175,250)",
  trans_orange: "rgb(200,130,10)",
  trans_blue: "rgb(110, 100, 255)",
  trans_clear: "rgb(220,220,220)",
  trans_green: "rgb(110, 255, 110)",
  trans_red: "rgb(235, 90, 90)",
  trans_smoke: "rgb(120,120,120)",
  indigo: "rgb(80, 76, 137)",
  red: "rgb(135, 43, 42)",
  green: "rgb(6, 138, 100)",
  blue: "rgb(68, 90, 153)",
  yellow: "rgb(227, 175, 45)",
  pink: "rgb(238, 141, 183)",
  orange: "rgb(236, 159, 74)",
  silver: "rgb(208, 205, 204)",
  aluminium_natural: "rgb(180, 185, 185)",
  aluminium_noir: "rgb(65,65,65)",
  aluminium_black: "rgb(20,20,20)",
  aluminium_indigo: "rgb(70, 65, 139)",
  gbc_kiwi: "#78970C",
  gbc_dandelion: "#F5A930",
  gbc_teal: "#00666D",
  gbc_grape: "#47327B",
  gbc_berry: "#7F1F39",
  gbc_gold: "#A4A383",
  supreme_red: "rgb(255, 40, 40)",
  supreme_gold: "rgb(211, 175, 55)",
} as const;

export type ColourName = keyof typeof COLOUR_VALUES;

export const COLOUR_NAMES = Object.keys(COLOUR_VALUES) as ColourName[];

// The special editions are never picked at random.
export const RANDOM_COLOURS: readonly ColourName[] = COLOUR_NAMES.filter((name) => !name.startsWith("supreme_"));

export function isColourName(name: string): name is ColourName {
  return Object.hasOwn(COLOUR_VALUES, name);
}

// A card may name a colour this version does not know: it draws in red.
export function knownColour(name: string): ColourName {
  return isColourName(name) ? name : "red";
}

export function colourValue(name: string): string {
  return COLOUR_VALUES[knownColour(name)];
}

export type Finish = "trans" | "aluminium" | "supreme" | "plain";

export function finishOf(name: string): Finish {
  const known = knownColour(name);
  if (known.startsWith("trans_")) return "trans";
  if (known.startsWith("aluminium_")) return "aluminium";
  if (known.startsWith("supreme_")) return "supreme";
  return "plain";
}

export function randomColour(random: () => number = Math.random): ColourName {
  return RANDOM_COLOURS[Math.floor(random() * RANDOM_COLOURS.length)];
}
