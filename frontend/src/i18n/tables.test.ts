import { describe, expect, it } from "vitest";
import { parse, TYPE, type MessageFormatElement } from "@formatjs/icu-messageformat-parser";

const TABLES = Object.fromEntries(
  Object.entries(import.meta.glob<{ default: unknown }>("./locales/*.json", { eager: true })).map(([file, module]) => [
    file.slice("./locales/".length, -".json".length),
    module.default,
  ]),
) as Record<string, Tree>;

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ""): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]) => {
    const path = prefix ? `${prefix}.${key}` : key;
    return typeof value === "string" ? [[path, value] as [string, string]] : leaves(value, path);
  });
}

// The argument and tag names a message uses, with the kind of each argument.
function names(elements: MessageFormatElement[], into = new Set<string>()): Set<string> {
  for (const element of elements) {
    switch (element.type) {
      case TYPE.argument:
      case TYPE.number:
      case TYPE.date:
      case TYPE.time:
        into.add(`${TYPE[element.type]}:${element.value}`);
        break;
      case TYPE.plural:
      case TYPE.select:
        into.add(`${TYPE[element.type]}:${element.value}`);
        for (const option of Object.values(element.options)) names(option.value, into);
        break;
      case TYPE.tag:
        into.add(`tag:${element.value}`);
        names(element.children, into);
        break;
    }
  }
  return into;
}

const withTags = (message: string) =>
  parse(message.replace(/<(\/?)(\d+)(\/?)>/g, "<$1t$2$3>"), { requiresOtherClause: true });

const english = new Map(leaves(TABLES.en as Tree));

describe.each(Object.entries(TABLES))("the %s table", (code, table) => {
  const messages = leaves(table as Tree);

  it("holds only keys that English has", () => {
    expect(messages.map(([key]) => key).filter((key) => !english.has(key))).toEqual([]);
  });

  it("parses every message as ICU, with and without its tags", () => {
    for (const [key, message] of messages) {
      expect(() => parse(message, { ignoreTag: true, requiresOtherClause: true }), `${code} ${key}`).not.toThrow();
      expect(() => withTags(message), `${code} ${key}`).not.toThrow();
    }
  });

  it("uses the same placeholders and tags as English", () => {
    for (const [key, message] of messages) {
      const source = english.get(key);
      if (source === undefined) continue;
      expect([...names(withTags(message))].sort(), `${code} ${key}`).toEqual([...names(withTags(source))].sort());
    }
  });

  if (code !== "en-US") {
    it("translates every English key", () => {
      if (code === "en") return;
      const have = new Set(messages.map(([key]) => key));
      expect([...english.keys()].filter((key) => !have.has(key))).toEqual([]);
    });
  }
});

it("English holds 505 texts in 35 namespaces", () => {
  expect(english.size).toBe(505);
  expect(Object.keys(TABLES.en)).toHaveLength(35);
});

it("en-US overrides exactly its three texts", () => {
  expect(leaves(TABLES["en-US"] as Tree).map(([key]) => key)).toEqual([
    "settings.3d_pocket.title",
    "settings.3d_pocket.aluminium_label",
    "settings.gb_palettes_conversion.ramble",
  ]);
});
