import { describe, expect, it } from "vitest";
import { decodeEnvelope, dispatchEvent, listen, once } from "./native";

describe("decodeEnvelope", () => {
  it("returns the value of a success", () => {
    expect(decodeEnvelope('{"ok":[1,2]}')).toEqual([1, 2]);
  });
  it("throws the error text of a rejection", () => {
    expect(() => decodeEnvelope('{"err":"Command x not found"}')).toThrow("Command x not found");
  });
});

describe("events", () => {
  it("delivers to listeners until they unlisten, and once only once", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("tick", (e) => seen.push(["l", e.payload]));
    await once("tick", (e) => seen.push(["o", e.payload]));
    dispatchEvent("tick", 1);
    dispatchEvent("tick", 2);
    unlisten();
    dispatchEvent("tick", 3);
    dispatchEvent("other", 4);
    expect(seen).toEqual([["l", 1], ["o", 1], ["l", 2]]);
  });
});
