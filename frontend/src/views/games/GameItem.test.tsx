import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderOnCard } from "../../testing/renderOnCard";
import { CoreItemBoundary } from "../cores/CoreItemFailure";
import { GameItem } from "./GameItem";

const CORE = "dev.Gone";
const DATA = `Cores/${CORE}/data.json`;

const mount = (files: Record<string, string>) =>
  renderOnCard(
    <CoreItemBoundary coreId={CORE} paths={[DATA]} className="games-item">
      <Suspense fallback={<div className="placeholder" />}>
        <GameItem coreId={CORE} />
      </Suspense>
    </CoreItemBoundary>,
    { files },
  );

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a games card whose data.json is a bad record", () => {
  it.each([
    ["missing", {}, `no file found: "/card/${DATA}"`],
    ["without a list of slots", { [DATA]: '{"data": {"data_slots": "slot"}}' }, `${DATA}: \`data.data_slots\` is not a list of slots`],
  ])("%s: says why in its own card, with nothing thrown through the render", async (_, files, message) => {
    // React reports every error a boundary catches on the console.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = await mount(files);
    const failed = container.querySelector(`.games-item.core-item--failed[data-core="${CORE}"]`);
    expect(failed?.querySelector(".core-item__error")?.textContent).toBe(message);
    expect(reported).not.toHaveBeenCalled();
  });

  it("reads the file afresh on Retry", async () => {
    const { card, container } = await mount({});
    expect(screen.getByRole("alert")).toBeTruthy();
    // Put back, with no slot that loads games: the card then draws nothing.
    card.card.set(DATA, '{"data": {"data_slots": []}}');
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    await waitFor(() => expect(container.querySelector(".core-item--failed, .placeholder")).toBeNull());
    expect(container.innerHTML).toBe("");
  });
});
