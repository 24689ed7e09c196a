import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { useAtomValue } from "jotai";
import { Suspense, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CoreInfoSelectorFamily } from "../../state/readers";
import { settled } from "../../state/settled";
import { renderOnCard } from "../../testing/renderOnCard";
import { CoreItemBoundary } from "./CoreItemFailure";
import { InstalledItem } from "./CoresList";

const CORE = "dev.Broken";
const CORE_JSON = `Cores/${CORE}/core.json`;

// The card as the installed list draws it, after `before`.
const card = (before?: ReactNode) => (
  <>
    {before}
    <CoreItemBoundary coreId={CORE} paths={[CORE_JSON]}>
      <Suspense fallback={null}>
        <InstalledItem coreId={CORE} onOpen={() => {}} />
      </Suspense>
    </CoreItemBoundary>
  </>
);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("an installed core card whose core.json is a bad record", () => {
  it.each([
    ["missing", {}, `no file found: "/card/${CORE_JSON}"`],
    ["without its metadata", { [CORE_JSON]: '{"core": {}}' }, `${CORE_JSON} holds no \`core.metadata\` record`],
  ])("%s: says why in its own card, with nothing thrown through the render", async (_, files, message) => {
    // React reports every error a boundary catches on the console.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = await renderOnCard(card(), { files });
    const failed = container.querySelector(`.core-item--failed[data-core="${CORE}"]`);
    expect(failed?.querySelector(".core-item__error")?.textContent).toBe(message);
    // The repair offer's own silent boundary may report that it found no inventory here.
    const ofTheCard = reported.mock.calls.filter((call) => call.some((part) => String(part instanceof Error ? part.message : part).includes(message)));
    expect(ofTheCard).toEqual([]);
  });

  // A repair's or a Retry's new read is low priority, as the card watcher's:
  // another part that reads the same file keeps what it shows meanwhile.
  it("reads the file again on Retry without taking a view that reads it too back to its loader", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let reads = 0;
    function Reader() {
      return <p>{useAtomValue(settled(CoreInfoSelectorFamily(CORE))).ok ? "read" : "not read"}</p>;
    }
    await renderOnCard(<Suspense fallback={<p>the view is loading</p>}>{card(<Reader />)}</Suspense>, {
      // The second read never ends.
      answer: (fake) => (cmd, args) => (cmd === "read_text_file" && ++reads > 1 ? new Promise(() => {}) : fake.answer(cmd, args)),
    });
    expect(screen.getByText("not read")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(reads).toBe(2);
    expect(screen.queryByText("the view is loading")).toBeNull();
    expect(screen.getByText("not read")).toBeTruthy();
  });
});
