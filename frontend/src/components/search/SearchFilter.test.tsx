import { describe, expect, it } from "vitest";
import { act, render } from "@testing-library/react";
import { useState } from "react";
import { SearchContextProvider, useSearchState } from "./SearchFilter";

// Each render of the list, with the query the box holds and the one the list was given.
function renders(immediate: boolean) {
  const seen: [string, string][] = [];
  let type: (query: string) => void = () => undefined;
  function List({ typed }: { typed: string }) {
    seen.push([typed, useSearchState().query]);
    return null;
  }
  function View() {
    const [query, setQuery] = useState("");
    type = setQuery;
    return (
      <SearchContextProvider query={query} immediate={immediate}>
        <List typed={query} />
      </SearchContextProvider>
    );
  }
  render(<View />);
  act(() => type("co"));
  return seen;
}

describe("SearchContextProvider", () => {
  it("hands a list the new query in the render of the keystroke when asked to be immediate", () => {
    expect(renders(true)).toEqual([
      ["", ""],
      ["co", "co"],
    ]);
  });

  it("defers the query otherwise: the box draws first, the list after", () => {
    expect(renders(false)).toEqual([
      ["", ""],
      ["co", ""],
      ["co", "co"],
    ]);
  });
});
