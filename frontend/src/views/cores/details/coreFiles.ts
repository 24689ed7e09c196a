// What the core page reads beyond the shared readers: the core's updaters.json
// and info.txt on the card, the core's AI report entry, and its releases.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { fileExists, readTextFile } from "../../../bridge/commands";
import { readJSONFile } from "../../../bridge/readJSONFile";
import type { UpdatersFile } from "../../../bridge/records";
import { fsWatchTick } from "../../../state/ticks";
import { GithubReleasesSelectorFamily } from "../../../state/githubReleases";
import { aiReportAtom, InventoryCoreSelectorFamily } from "../../../state/inventory";
import type { AIReportEntry, InventoryCore } from "../../../state/inventoryRules";

const corePath = (coreId: string, file: string) => `Cores/${coreId}/${file}`;

// Null when the core has no updaters.json.
export const CoreUpdatersJSONSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get): Promise<UpdatersFile | null> => {
    const path = corePath(coreId, "updaters.json");
    get(fsWatchTick(path));
    return (await fileExists(path)) ? readJSONFile<UpdatersFile>(path) : null;
  }),
);

// Empty when the core has no info.txt.
export const CoreInfoTxtSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    const path = corePath(coreId, "info.txt");
    get(fsWatchTick(path));
    return (await fileExists(path)) ? readTextFile(path) : "";
  }),
);

// A report that cannot be read has no entries.
export const AIReportEntrySelectorFamily = atomFamily((coreId: string) =>
  atom(async (get): Promise<AIReportEntry | null> => {
    try {
      const report = await get(aiReportAtom);
      return Object.hasOwn(report, coreId) ? report[coreId] : null;
    } catch {
      return null;
    }
  }),
);

// The repository whose releases the page shows, for cores kept on the code host.
export function releaseRepository(core: InventoryCore | null | undefined) {
  const repository = core?.repository;
  if (repository?.platform !== "github" || !repository.owner || !repository.name) return null;
  return { owner: repository.owner, repository: repository.name };
}

// The core's releases, newest first; none for a core not kept on the code host.
export const CoreReleasesSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    const repository = releaseRepository(await get(InventoryCoreSelectorFamily(coreId)));
    return repository ? get(GithubReleasesSelectorFamily(repository)) : [];
  }),
);
