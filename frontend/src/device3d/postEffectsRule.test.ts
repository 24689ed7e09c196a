import { describe, expect, test } from "vitest";
import { postEffectsFor } from "./postEffectsRule";

describe("post effects", () => {
  test.each([
    ["glow", 0, false, false],
    ["glow", 1, true, false],
    ["glow", 3, true, true],
    ["black", 2, false, false],
    ["trans_clear", 3, false, true],
  ])("%s at level %i: bloom %s, ambient occlusion %s", (body, level, bloom, ambientOcclusion) => {
    expect(postEffectsFor(body, level)).toEqual({ bloom, ambientOcclusion });
  });
});
