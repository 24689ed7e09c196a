// A section that a later page will place (the core details' Analogizer
// settings), alone on a page for the end-to-end tests. Reachable only in the
// automated window.
import { useAtomValue } from "jotai";
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { ErrorBoundary } from "../components/errors/ErrorBoundary";
import { Loader } from "../components/Loader";
import { pocketPathAtom } from "../state/card";
import "./sectionHarness.css";

// Each section gets the part of the address after its name and a "/".
const sections: Record<string, LazyExoticComponent<ComponentType<{ arg: string }>>> = {
  Analogizer: lazy(() =>
    import("../components/crt/AnalogizerConfig").then(({ AnalogizerConfig }) => ({
      // One section per core id of a list joined by ",".
      default: ({ arg }: { arg: string }) =>
        arg.split(",").map((coreId) => (
          <div key={coreId} data-core={coreId}>
            <AnalogizerConfig coreId={coreId} />
          </div>
        )),
    })),
  ),
};

export default function SectionHarness({ address }: { address: string }) {
  const [name, ...rest] = address.split("/");
  const Section = sections[name];
  // As in the main layout, the card's readers run once a card is open.
  const cardOpen = useAtomValue(pocketPathAtom) !== null;
  if (!Section) return <p>No section {name}</p>;
  if (!cardOpen) return null;
  return (
    <main className="section-harness">
      <ErrorBoundary>
        <Suspense fallback={<Loader fullHeight />}>
          <Section arg={rest.join("/")} />
        </Suspense>
      </ErrorBoundary>
    </main>
  );
}
