import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { VirtualGrid } from "./VirtualGrid";

const keyOf = (item: string) => item;

describe("VirtualGrid", () => {
  // A keystroke that drops one item moves every item after it: those keep
  // their elements and are not drawn again, only placed anew.
  it("moves the cells that stay without drawing their items again", () => {
    const draw = vi.fn((item: string) => <span data-item={item}>{item}</span>);
    const grid = (items: string[]) => <VirtualGrid items={items} keyOf={keyOf} render={draw} minColumnWidth={230} rowHeight={160} />;
    const { container, rerender } = render(grid(["a", "b", "c", "d"]));
    const before = container.querySelector('[data-item="b"]');
    const place = (item: string) => {
      const cell = container.querySelector(`[data-item="${item}"]`)?.parentElement;
      if (!cell) throw new Error(`no cell for ${item}`);
      return cell.style.top;
    };
    const top = place("b");
    expect(draw.mock.calls.map(([item]) => item).sort()).toEqual(["a", "b", "c", "d"]);

    draw.mockClear();
    rerender(grid(["b", "c", "d"]));

    expect(container.querySelector('[data-item="a"]')).toBeNull();
    expect(container.querySelector('[data-item="b"]')).toBe(before);
    expect(place("b")).not.toBe(top);
    expect(draw).not.toHaveBeenCalled();
  });
});
