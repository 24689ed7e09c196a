import { act, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { dispatchEvent } from "../../bridge/native";
import type { ProgressEvent } from "../../bridge/records";
import { applyProgressEvent, initialProgress, remainingTime, shownParam, type ProgressState } from "./progressState";
import { messageFontSize } from "./progressScreen";
import { installFakeNative } from "../../testing/fakeNative";
import { JobsList } from "./JobsList";
import { ProgressScreen } from "./ProgressScreen";

// The handheld is drawn by its own tests.
vi.mock("../Device", () => ({ Device: () => null }));
import { useProgress } from "./useProgress";

const event = (progress: number, extra: Partial<ProgressEvent> = {}): ProgressEvent => ({
  finished: false,
  progress,
  message: null,
  complete_units: Math.round(progress * 10),
  total_units: 10,
  context: null,
  ...extra,
});
const file = (param: string) => ({ token: "copying", param });

// Each step: when the event arrives (ms since the follower was made), then what is shown at `shownAt`.
type Case = {
  name: string;
  steps: { at: number; event: ProgressEvent }[];
  shownAt: number;
  expected: Partial<ProgressState> & { remaining: string };
};

const cases: Case[] = [
  {
    name: "nothing heard yet",
    steps: [],
    shownAt: 5000,
    expected: { inProgress: false, percent: 0, message: null, remaining: "?" },
  },
  {
    name: "right after the first event of a run no time has passed",
    steps: [{ at: 4000, event: event(0.25) }],
    shownAt: 4000,
    expected: { inProgress: true, percent: 25, startedAt: 4000, remaining: "00:00:00" },
  },
  {
    name: "while progress is 0 the remaining time is unknown",
    steps: [{ at: 1000, event: event(0) }],
    shownAt: 9000,
    expected: { inProgress: true, percent: 0, remaining: "?" },
  },
  {
    name: "a quarter done in 10 s leaves 30 s",
    steps: [
      { at: 1000, event: event(0.1) },
      { at: 11000, event: event(0.25) },
    ],
    shownAt: 11000,
    expected: { percent: 25, completed: 3, total: 10, remaining: "00:00:30" },
  },
  {
    name: "hours are not limited to two digits and never wrap",
    steps: [{ at: 0, event: event(0.01) }],
    shownAt: 3_600_000,
    expected: { remaining: "99:00:00" },
  },
  {
    name: "a null message keeps the earlier one",
    steps: [
      { at: 0, event: event(0.1, { message: file("/card/Saves/a.sav") }) },
      { at: 10, event: event(0.2) },
    ],
    shownAt: 10,
    expected: { message: file("/card/Saves/a.sav"), percent: 20, remaining: "00:00:00" },
  },
  {
    name: "a finished event ends the run",
    steps: [
      { at: 0, event: event(0.5) },
      { at: 500, event: event(1, { finished: true }) },
    ],
    shownAt: 500,
    expected: { inProgress: false, percent: 100, startedAt: 0 },
  } as Case,
  {
    name: "the next event after a finish starts a new run with its own start time",
    steps: [
      { at: 0, event: event(1, { finished: true }) },
      { at: 60_000, event: event(0.5) },
    ],
    shownAt: 70_000,
    expected: { inProgress: true, startedAt: 60_000, remaining: "00:00:10" },
  },
];

describe("following progress", () => {
  it.each(cases)("$name", ({ steps, shownAt, expected }) => {
    let state = initialProgress(0);
    for (const { at, event } of steps) state = applyProgressEvent(state, event, at);
    const { remaining, ...members } = expected;
    expect(state).toMatchObject(members);
    if (remaining) expect(remainingTime(state.startedAt, state.percent, shownAt)).toBe(remaining);
  });

  it.each([
    ["/media/card//Saves/x.sav", "/media/card", "/Saves/x.sav"],
    ["Saves/x.sav", "/media/card", "Saves/x.sav"],
    [null, "/media/card", ""],
  ])("shows the parameter %s of card %s as %s", (param, root, shown) => {
    expect(shownParam(param, root)).toBe(shown);
  });

  it("hears only its own name while on screen, and calls back once per finish", async () => {
    const finished = vi.fn();
    function Follower() {
      const { percent, inProgress } = useProgress("copy_files", finished);
      return <p>{`${Math.round(percent)} ${inProgress}`}</p>;
    }
    const { unmount } = render(<Follower />);
    await act(async () => {
      dispatchEvent("progress-event::copy_files", event(0.4));
      dispatchEvent("progress-event::other", event(0.9, { finished: true }));
    });
    expect(screen.getByText("40 true")).toBeTruthy();
    await act(async () => dispatchEvent("progress-event::copy_files", event(1, { finished: true })));
    expect(screen.getByText("100 false")).toBeTruthy();
    expect(finished).toHaveBeenCalledTimes(1);
    unmount();
    dispatchEvent("progress-event::copy_files", event(1, { finished: true }));
    expect(finished).toHaveBeenCalledTimes(1);
  });
});

describe("the progress screen's message", () => {
  // A text 4 px wide per pixel of size: 80 % of 640 px fits up to 128 px.
  it.each([
    ["fits at the largest size", (px: number) => px * 2, 160],
    ["takes the first smaller size that fits", (px: number) => px * 4, 128],
    ["never goes below one step", () => 10_000, 4],
  ])("%s", (_, widthAt, size) => {
    expect(messageFontSize(widthAt)).toBe(size);
  });
});

describe("the large progress screen", () => {
  it.each([
    ["before the first bytes there is no speed", "", "Remaining Time (approx): ?"],
    ["with bytes the speed is shown", "1.2 MB", "Remaining Time (approx): ?1.2 MB / second"],
  ])("%s", (_name, speed, text) => {
    const { container } = render(
      <I18nextProvider i18n={createI18n("en")}>
        <ProgressScreen percent={0} remainingTime="?" speed={speed} />
      </I18nextProvider>,
    );
    expect(container.querySelector(".progress-screen__info")?.textContent).toBe(text);
  });
});

describe("the job list", () => {
  it("shows only the job of its own id, not those whose ids begin with it", async () => {
    installFakeNative((cmd) =>
      cmd === "get_active_jobs"
        ? { ok: [{ id: "install_archive_files-Z2ItYmlvcw", status: "Running" }, { id: "install_archive_files", status: "Stopping" }] }
        : { err: `Command ${cmd} not found` },
    );
    const { container } = render(
      <I18nextProvider i18n={createI18n("en")}>
        <JobsList jobId="install_archive_files" />
      </I18nextProvider>,
    );
    await vi.waitFor(() => expect(container.querySelectorAll(".jobs__stop-button")).toHaveLength(1));
    expect(container.querySelector(".jobs__stop-button")?.getAttribute("data-job")).toBe("install_archive_files");
    expect(container.querySelector(".jobs__stop-button")?.textContent).toBe("Cancelling...");
  });
});
