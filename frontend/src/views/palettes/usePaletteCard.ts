import { useAtomValue } from "jotai";
import { pocketPathAtom } from "../../state/card";
import { TessaryConfigSelector } from "../../state/config";
import type { PaletteCard } from "./paletteActions";

// The open card as the palette actions need it.
export function usePaletteCard(): PaletteCard {
  const root = useAtomValue(pocketPathAtom) ?? "";
  const config = useAtomValue(TessaryConfigSelector);
  return { root, convert: config.gb_palette_convert === true };
}
