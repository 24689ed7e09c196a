import { createStore } from "jotai";

// The one state store of the page; the Provider in main.tsx hands it to React,
// and the listeners of native events write to it directly.
export const appStore = createStore();
export type AppStore = typeof appStore;
