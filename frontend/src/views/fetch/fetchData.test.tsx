import { act, render } from "@testing-library/react";
import { createStore, Provider, useAtomValue } from "jotai";
import { Suspense } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fsWatchTick } from "../../state/ticks";
import { answerByCommand, installFakeNative } from "../../testing/fakeNative";
import { FOLDER_SETTLE_MS, FolderFileInfoSelectorFamily, useSettledFolder } from "./fetchData";

const elapse = (ms: number) => vi.advanceTimersByTimeAsync(ms);

function Row({ folder }: { folder: string }) {
  useSettledFolder(folder);
  return (
    <Suspense fallback={<p>loading</p>}>
      <Files folder={folder} />
    </Suspense>
  );
}
function Files({ folder }: { folder: string }) {
  return <p>{useAtomValue(FolderFileInfoSelectorFamily({ folder, offPocket: false })).length}</p>;
}

describe("a Fetch row's folder", () => {
  afterEach(() => vi.useRealTimers());

  it("is read once at first and once more after a burst of changes settles, not with each change", async () => {
    vi.useFakeTimers();
    const native = installFakeNative(answerByCommand({ walkdir_list_files: ["/a.bin"], find_mtime_for_files: [1] }));
    const walks = () => native.invocations().filter((call) => call.cmd === "walkdir_list_files").length;
    const store = createStore();
    const folder = "Assets/gb/roms";
    await act(async () => {
      render(
        <Provider store={store}>
          <Row folder={folder} />
        </Provider>,
      );
      await elapse(FOLDER_SETTLE_MS * 2);
    });
    expect(walks()).toBe(1);

    for (let change = 1; change <= 10; change++) {
      await act(async () => {
        store.set(fsWatchTick(folder), Date.now() + change);
        await elapse(FOLDER_SETTLE_MS / 4);
      });
    }
    expect(walks()).toBe(1);
    await act(() => elapse(FOLDER_SETTLE_MS * 2));
    expect(walks()).toBe(2);
  });
});
