import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, type ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { bemClass } from "./bem";
import { BackButton, ControlsCheckbox, ControlsSelect } from "./Controls";
import { Details } from "./Details";
import { InlineErrorBoundary } from "./errors/InlineErrorBoundary";
import { FallbackBoundary } from "./FallbackBoundary";
import { Grid } from "./Grid";
import { isNewerVersion } from "./isNewerVersion";
import { Link } from "./Link";
import { Modal } from "./Modal";
import { RemoteImage } from "./RemoteImage";
import { SafeMarkdown } from "./SafeMarkdown";
import { useHorizontalWheelScroll, useSaveScroll } from "./scrolling";
import { createI18n } from "../i18n";
import { installFakeNative } from "../testing/fakeNative";

describe("bemClass", () => {
  it.each([
    ["loader", undefined, { full: true, grow: false }, "loader loader--full"],
    ["controls", "checkbox", { checked: true }, "controls__checkbox controls__checkbox--checked"],
    ["details", "title", { sticky: false }, "details__title"],
    ["tip", null, { warning: true, other: true }, "tip tip--warning tip--other"],
    ["grid", undefined, {}, "grid"],
  ])("%s %s %j gives %s", (block, element, modifiers, name) => {
    expect(bemClass(block, element, modifiers)).toBe(name);
  });
});

describe("isNewerVersion", () => {
  it.each([
    ["v7.3.0", "7.2.1", true],
    ["7.2", "7.2.0", false],
    ["8", "7.9.9", true],
    ["v7.10.0", "7.9.3", true],
    ["v7.2.1", "7.2.1", false],
    ["7.2.0", "7.2.1", false],
    ["release 2.0.1 (beta)", "2.0.0", true],
  ])("%s against %s: %s", (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});

describe("Modal", () => {
  it("opens as a modal dialog that Escape does not close; its owner does", () => {
    const { rerender } = render(<Modal className="confirm">body</Modal>);
    const dialog = document.querySelector("dialog")!;
    expect(dialog.className).toBe("modal confirm");
    expect(dialog.open).toBe(true);
    const cancel = new Event("cancel", { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(dialog.open).toBe(true);
    rerender(<></>);
    expect(document.querySelector("dialog")).toBeNull();
  });
});

describe("BackButton", () => {
  it("goes back on a click and on Escape, but not while a modal dialog is open", () => {
    const back = vi.fn();
    const { rerender } = render(<BackButton onClick={back}>Back to list</BackButton>);
    fireEvent.click(screen.getByRole("button"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(back).toHaveBeenCalledTimes(2);
    rerender(
      <>
        <BackButton onClick={back}>Back to list</BackButton>
        <Modal>Delete?</Modal>
      </>,
    );
    fireEvent.keyDown(document, { key: "Escape" });
    expect(back).toHaveBeenCalledTimes(2);
    expect(screen.getAllByRole("button")[0].className).toBe("controls__item controls__button controls__button--back");
  });
});

describe("controls", () => {
  it("a check box gives its new state and marks itself checked", () => {
    const change = vi.fn();
    const { container, rerender } = render(
      <ControlsCheckbox checked={false} onChange={change}>
        Updatable
      </ControlsCheckbox>,
    );
    expect(container.firstElementChild!.className).toBe("controls__item controls__checkbox");
    fireEvent.click(screen.getByRole("checkbox"));
    expect(change).toHaveBeenCalledWith(true);
    rerender(
      <ControlsCheckbox checked onChange={change}>
        Updatable
      </ControlsCheckbox>,
    );
    expect(container.firstElementChild!.className).toBe("controls__item controls__checkbox controls__checkbox--checked");
  });

  it("a select shows each option's text under its prefix", () => {
    const change = vi.fn();
    render(
      <I18nextProvider i18n={createI18n("en")}>
        <ControlsSelect options={["name", "last_update"]} selected="name" onChange={change} textPrefix="cores:controls.sort_options">
          Sort by
        </ControlsSelect>
      </I18nextProvider>,
    );
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["Name", "Last update"]);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "last_update" } });
    expect(change).toHaveBeenCalledWith("last_update");
  });
});

describe("Link", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("opens its address with the shell service, and nothing without one", async () => {
    const native = installFakeNative();
    render(
      <>
        <Link href="https://example.org/x">report</Link>
        <Link className="muted">nowhere</Link>
      </>,
    );
    fireEvent.click(screen.getByText("report"));
    fireEvent.click(screen.getByText("nowhere"));
    await act(async () => undefined);
    expect(native.invocations()).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://example.org/x" } }]);
    expect(screen.getByText("nowhere").className).toBe("link muted");
  });
});

describe("SafeMarkdown", () => {
  afterEach(() => {
    delete window.webkit;
  });

  const notes = [
    "# One",
    "## Two",
    "### Three",
    "#### Four",
    "##### Five",
    "",
    "[site](https://example.com/a) [script](javascript:alert(1)) [file](file:///etc/passwd)",
    "",
    "![shot](https://example.com/s.png) ![local](file:///etc/x.png) ![near](s.png)",
    "",
    "<script>window.hacked = true</script><b>raw</b>",
    "",
    "| a | b |",
    "|---|---|",
    "| 1 | 2 |",
  ].join("\n");
  const outline = (container: HTMLElement) =>
    [...container.querySelectorAll("h1, h2, h3, h4, h5, h6, strong, hr")].map((e) => `${e.tagName}:${e.textContent}`);

  it.each([
    [false, ["H3:One", "H3:Two", "H4:Three", "H5:Four", "STRONG:Five"]],
    [true, ["HR:", "H3:One", "H3:Two", "H4:Three", "H5:Four", "STRONG:Five"]],
  ])("moves headings under the view's own (dividers %s) and keeps the tables", (dividers, headings) => {
    const { container } = render(<SafeMarkdown text={notes} dividers={dividers} />);
    expect(outline(container)).toEqual(headings);
    expect(container.querySelector("table td")?.textContent).toBe("1");
  });

  it("skips raw HTML and makes links and images only of web addresses, links opened by the shell", async () => {
    const native = installFakeNative();
    const { container } = render(<SafeMarkdown text={notes} />);
    expect(container.querySelector("script, b")).toBeNull();
    expect([...container.querySelectorAll("img")].map((image) => image.getAttribute("src"))).toEqual(["https://example.com/s.png"]);
    const links = [...container.querySelectorAll('[role="link"]')];
    expect(links.map((link) => link.textContent)).toEqual(["site"]);
    expect(container.textContent).toContain("script");
    fireEvent.click(links[0]);
    await act(async () => undefined);
    expect(native.invocations()).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://example.com/a" } }]);
  });
});

describe("Details", () => {
  it("has its content only while open", () => {
    render(<Details title="Display Modes">content</Details>);
    expect(screen.queryByText("content")).toBeNull();
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByText("content").className).toBe("details__content");
    fireEvent.keyDown(screen.getByRole("button"), { key: "Enter" });
    expect(screen.queryByText("content")).toBeNull();
  });
});

describe("Grid", () => {
  let report: (target: Element, visible: boolean) => void;
  beforeEach(() => {
    const observed = new Set<Element>();
    let callback: IntersectionObserverCallback;
    class FakeObserver {
      constructor(cb: IntersectionObserverCallback) {
        callback = cb;
      }
      observe(element: Element) {
        observed.add(element);
      }
      unobserve(element: Element) {
        observed.delete(element);
      }
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    report = (target, visible) => {
      if (!observed.has(target)) return;
      act(() => callback([{ target, isIntersecting: visible } as IntersectionObserverEntry], {} as IntersectionObserver));
    };
  });
  afterEach(() => vi.unstubAllGlobals());

  it("holds a placeholder per item until it comes into sight, then the item for good", () => {
    const items = Array.from({ length: 500 }, (_, i) => <span key={i}>item {i}</span>);
    const { container } = render(<Grid className="cores__grid">{items}</Grid>);
    const grid = container.firstElementChild!;
    expect(grid.className).toBe("grid cores__grid");
    const placeholders = [...grid.children] as HTMLElement[];
    expect(placeholders).toHaveLength(500);
    expect(placeholders.every((p) => p.style.height === "200px" && p.childElementCount === 0)).toBe(true);

    report(placeholders[3], false);
    report(placeholders[4], true);
    expect(screen.getByText("item 4")).toBeTruthy();
    expect(screen.queryByText("item 3")).toBeNull();
    report(placeholders[4], false);
    expect(screen.getByText("item 4")).toBeTruthy();
    expect(grid.children).toHaveLength(500);
  });
});

describe("scrolling aids", () => {
  function Harness({ children }: { children: (tools: ReturnType<typeof useSaveScroll>) => ReactNode }) {
    return <>{children(useSaveScroll())}</>;
  }

  it("remembers the list's offset, goes to the top, and comes back one frame later", () => {
    const scrollTo = vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    let tools!: ReturnType<typeof useSaveScroll>;
    render(<Harness>{(t) => ((tools = t), null)}</Harness>);

    Object.defineProperty(window, "scrollY", { value: 840, configurable: true });
    tools.push();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 0 });
    tools.pop();
    expect(scrollTo).toHaveBeenCalledTimes(1);
    frames.shift()!(0);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 840 });

    // Nothing stored, or an offset of 0: the page stays at the top.
    Object.defineProperty(window, "scrollY", { value: 0, configurable: true });
    tools.push();
    tools.pop();
    frames.shift()!(0);
    expect(scrollTo).toHaveBeenCalledTimes(3);
    vi.restoreAllMocks();
  });

  it("turns vertical wheel movement into sideways scrolling", () => {
    function Strip() {
      const ref = useRef<HTMLDivElement>(null);
      useHorizontalWheelScroll(ref);
      return <div ref={ref} data-testid="strip" />;
    }
    render(<Strip />);
    const strip = screen.getByTestId("strip");
    const wheel = new WheelEvent("wheel", { deltaY: 120, cancelable: true });
    strip.dispatchEvent(wheel);
    expect(strip.scrollLeft).toBe(120);
    expect(wheel.defaultPrevented).toBe(true);
  });
});

describe("FallbackBoundary", () => {
  let broken = true;
  function Fragile() {
    if (broken) throw new Error("card file unreadable");
    return <span>drawn</span>;
  }
  beforeEach(() => {
    broken = true;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it("shows the fallback with the error in place of failed children, and draws them again on retry", () => {
    render(
      <FallbackBoundary
        fallback={(error, retry) => (
          <button type="button" onClick={retry}>
            {(error as Error).message}
          </button>
        )}
      >
        <Fragile />
      </FallbackBoundary>,
    );
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "card file unreadable" }));
    expect(screen.getByText("drawn")).toBeTruthy();
  });

  it("gives an inline boundary the error's message", () => {
    render(
      <InlineErrorBoundary fallback={(message) => <em>{message}</em>}>
        <Fragile />
      </InlineErrorBoundary>,
    );
    expect(screen.getByText("card file unreadable").tagName).toBe("EM");
  });
});

describe("RemoteImage", () => {
  const shows = (container: HTMLElement) => container.querySelector("img")?.getAttribute("src") ?? container.querySelector("span")?.className;

  it("asks the native side for the picture under the page's own origin", () => {
    const { container } = render(<RemoteImage src="https://inventory.test/images/gb.png" className="pic" />);
    expect(shows(container)).toBe("/__outside__/https%3A%2F%2Finventory.test%2Fimages%2Fgb.png");
  });

  it("shows an empty frame when there is no picture or it does not load", () => {
    expect(shows(render(<RemoteImage src={null} className="pic" />).container)).toBe("pic pic--empty");
    const { container } = render(<RemoteImage src="https://inventory.test/missing.png" className="pic" />);
    fireEvent.error(container.querySelector("img")!);
    expect(shows(container)).toBe("pic pic--empty");
  });
});
