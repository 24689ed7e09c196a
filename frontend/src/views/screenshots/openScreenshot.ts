import { atom } from "jotai";

// The open screenshot's file name; null shows the list.
export const openScreenshotAtom = atom<string | null>(null);
