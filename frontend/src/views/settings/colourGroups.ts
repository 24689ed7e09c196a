import type { ColourName } from "../../device3d/colours";

// The colour selects' order: three plain colours, then a group per finish,
// each labelled by its text key under "3d_pocket".
export const COLOUR_GROUPS: { label: string | null; colours: ColourName[] }[] = [
  { label: null, colours: ["black", "white", "glow"] },
  {
    label: "transparent_label",
    colours: ["trans_clear", "trans_smoke", "trans_blue", "trans_green", "trans_orange", "trans_purple", "trans_red"],
  },
  { label: "classic_label", colours: ["indigo", "red", "green", "blue", "yellow", "pink", "orange", "silver"] },
  { label: "aluminium_label", colours: ["aluminium_natural", "aluminium_noir", "aluminium_black", "aluminium_indigo"] },
  { label: "gbc_label", colours: ["gbc_kiwi", "gbc_dandelion", "gbc_teal", "gbc_grape", "gbc_berry", "gbc_gold"] },
  { label: "supreme_label", colours: ["supreme_red", "supreme_gold"] },
];
