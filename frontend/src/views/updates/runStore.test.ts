import { createStore } from "jotai";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { dispatchEvent } from "../../bridge/native";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { closeUpdateRun, startUpdateRun, updateRunAtom, updateRunningAtom } from "./updateRunStore";

const args = { installList: ["a.b"], updateList: [], options: { retain_platform_files: true, include_alternate_files: false, fast_downloads: false } };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the application's one core run", () => {
  it("follows its events without any view, refuses a second run and closes only when over", async () => {
    let answer!: (reply: Answer) => void;
    const native = installFakeNative(() => new Promise<Answer>((resolve) => (answer = resolve)));
    const store = createStore();
    const first = startUpdateRun(store, args);
    await settle();
    dispatchEvent("install_and_update_cores::update_event", { type: "PhaseZeroStartedEvent" });
    dispatchEvent("progress-event::required_files_for_core", {
      finished: true, progress: 1, message: null, complete_units: 1, total_units: 1, context: "a.b",
    });
    await startUpdateRun(store, args);
    closeUpdateRun(store);
    expect(native.invocations().filter((call) => call.cmd === "install_and_update_cores")).toHaveLength(1);
    expect(store.get(updateRunAtom)?.state.phases.zero).toBe("in_progress");
    expect(store.get(updateRunAtom)?.tiles["a.b"].progress).toBe(1);

    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    onTestFinished(() => logged.mockRestore());
    answer({ err: "The inventory could not be read" });
    await first;
    expect(logged).toHaveBeenCalledWith("The core run failed:", "The inventory could not be read");
    expect(store.get(updateRunningAtom)).toBe(false);
    expect(store.get(updateRunAtom)?.refusal).toBe("The inventory could not be read");
    expect(store.get(updateRunAtom)?.state.phases.zero).toBe("stopped");
    dispatchEvent("install_and_update_cores::update_event", { type: "PhaseOneStartedEvent" });
    expect(store.get(updateRunAtom)?.state.phases.zero).toBe("stopped");
    closeUpdateRun(store);
    expect(store.get(updateRunAtom)).toBeNull();
  });
});
