// The card's saves, grouped under their platform's name.
import { atom, useAtomValue } from "jotai";
import { atomFamily } from "jotai-family";
import { Suspense } from "react";
import { fileExists } from "../../bridge/commands";
import { readJSONFile } from "../../bridge/readJSONFile";
import { fsWatchTick } from "../../bridge/ticks";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { bemClass } from "../../components/bem";
import { groupSaves } from "./saves";

type PlatformFile = { platform: { name: string } };

// A platform without its file fails with the cause the error boundary repairs.
const platformNameFamily = atomFamily((platform: string) =>
  atom(async (get) => {
    const path = `Platforms/${platform}.json`;
    get(fsWatchTick(path));
    if (!(await fileExists(path))) {
      throw new Error(`Missing platform file for ${platform}`, {
        cause: { repairable: true, type: "missing_platform", platform_id: platform },
      });
    }
    return (await readJSONFile<PlatformFile>(path)).platform.name;
  }),
);

function PlatformName({ platform }: { platform: string }) {
  return <>{useAtomValue(platformNameFamily(platform))}</>;
}

type Props = { saves: string[]; selected: string | null; onSelect: (save: string) => void };

export function SaveGroups({ saves, selected, onSelect }: Props) {
  return (
    <>
      {groupSaves(saves).map(({ platform, saves: members }) => (
        <section key={platform} className="mister-saves__group">
          <h3 className="mister-saves__platform">
            {platform === "unknown" ? (
              platform
            ) : (
              <ErrorBoundary>
                <Suspense fallback={platform}>
                  <PlatformName platform={platform} />
                </Suspense>
              </ErrorBoundary>
            )}
          </h3>
          <ul className="mister-saves__list">
            {members.map((save) => (
              <li key={save}>
                <button
                  type="button"
                  className={bemClass("mister-saves", "save", { selected: save === selected })}
                  aria-pressed={save === selected}
                  onClick={() => onSelect(save)}
                >
                  {save}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </>
  );
}
