// The card's saves, grouped under their platform's name.
import { useAtomValue } from "jotai";
import { Suspense } from "react";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { bemClass } from "../../components/bem";
import { PlatformInfoSelectorFamily } from "../../state/platforms";
import { groupSaves } from "./saves";

// A platform without its file fails with the cause the error boundary repairs.
function PlatformName({ platform }: { platform: string }) {
  return <>{useAtomValue(PlatformInfoSelectorFamily(platform)).platform.name}</>;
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
