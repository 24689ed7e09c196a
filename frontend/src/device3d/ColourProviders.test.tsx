// @vitest-environment happy-dom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CardColours, RandomColours } from "./ColourProviders";
import { useDeviceColours } from "./context";

function Show() {
  const { body, buttons } = useDeviceColours();
  return <p>{`${body} ${buttons}`}</p>;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("colour providers", () => {
  test.each([
    ["indigo", "pink", "indigo pink"],
    ["indigo", undefined, "indigo indigo"],
    ["no_such_colour", null, "red red"],
  ])("the card's %s body with %s buttons shows %s", (colour, buttonColour, shown) => {
    const { container } = render(
      <CardColours colour={colour} buttonColour={buttonColour}>
        <Show />
      </CardColours>,
    );
    expect(container.textContent).toBe(shown);
  });

  test("random colours start black and change together every interval", () => {
    const draws = [0.5, 0.99];
    const { container } = render(
      <RandomColours interval={15000} random={() => draws.shift() ?? 0}>
        <Show />
      </RandomColours>,
    );
    expect(container.textContent).toBe("black black");
    act(() => void vi.advanceTimersByTime(14999));
    expect(container.textContent).toBe("black black");
    act(() => void vi.advanceTimersByTime(1));
    expect(container.textContent).toBe("yellow gbc_gold");
  });
});
