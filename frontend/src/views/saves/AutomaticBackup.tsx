// Mounted by the main layout: one backup of every location each time a card
// has been opened. Shows nothing; failures go to each location's row.
import { useStore } from "jotai";
import { useEffect, useRef } from "react";
import { runAutomaticBackup } from "./backups";

export function AutomaticBackup() {
  const store = useStore();
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    void runAutomaticBackup(store).catch((error: unknown) => console.error("Automatic backup failed:", error));
  }, [store]);
  return null;
}
