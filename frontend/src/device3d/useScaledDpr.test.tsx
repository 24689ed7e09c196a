// @vitest-environment happy-dom
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { QualityContext, SoftwareRendererContext } from "./context";
import { useScaledDpr } from "./useScaledDpr";

afterEach(() => vi.unstubAllGlobals());

describe("the drawing's pixel ratio", () => {
  test.each([
    // device pixel ratio, level, software renderer, pixel ratio drawn
    [2, 0, false, 1],
    [2, 1, false, 1.5],
    [2, 3, false, 2],
    // A software renderer draws one pixel per CSS pixel at most.
    [2, 0, true, 0.5],
    [2, 3, true, 1],
    [1, 1, true, 0.75],
    [0.5, 2, true, 0.5],
  ])("at a device ratio of %d, level %d, software %j: %d", (dpr, level, software, drawn) => {
    vi.stubGlobal("devicePixelRatio", dpr);
    const wrapper = ({ children }: { children: ReactNode }) => (
      <SoftwareRendererContext.Provider value={software}>
        <QualityContext.Provider value={level}>{children}</QualityContext.Provider>
      </SoftwareRendererContext.Provider>
    );
    expect(renderHook(useScaledDpr, { wrapper }).result.current).toBe(drawn);
  });
});
