import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { chooseLanguage, createI18n, loadLanguage } from "./index";
import { RichText } from "./RichText";

async function textsFor(language: string) {
  const i18n = createI18n("en");
  await loadLanguage(i18n, language);
  await i18n.changeLanguage(language);
  return i18n;
}

describe("choosing the language", () => {
  it.each([
    [undefined, false, "de-DE", "de-DE"],
    [undefined, false, "de_AT@euro", "de-AT"],
    [undefined, true, "ja-JP", "en-US"],
    [undefined, false, null, "en"],
    ["fr", true, "de-DE", "fr"],
  ])("override %s, English only %s, locale %s: %s", (override, onlyEnglish, locale, language) => {
    expect(chooseLanguage(override, onlyEnglish, locale)).toBe(language);
  });
});

describe("finding a text", () => {
  it("uses the German table for de-DE and English for a key it lacks", async () => {
    const i18n = await textsFor("de-DE");
    expect(i18n.t("settings:3d_pocket.title")).toBe("Pocket-Farbe:");
    i18n.addResource("en", "settings", "only_in_english", "Only English");
    expect(i18n.t("settings:only_in_english")).toBe("Only English");
    expect(i18n.t("settings:nowhere")).toBe("nowhere");
  });

  it.each([
    ["en-GB", "Pocket Colour:", "Aluminium"],
    ["en-US", "Pocket Color:", "Aluminum"],
  ])("%s says %s", async (language, title, aluminium) => {
    const i18n = await textsFor(language);
    expect(i18n.t("settings:3d_pocket.title")).toBe(title);
    expect(i18n.t("settings:3d_pocket.aluminium_label")).toBe(aluminium);
    expect(i18n.t("settings:3d_pocket.body_label")).toBe("Body");
  });

  it("addresses nested keys with colons as well as dots", async () => {
    const i18n = await textsFor("en");
    expect(i18n.t("error:repair:title")).toBe("Repair");
    expect(i18n.t("error:repair.in_progress")).toBe("Repairing...");
  });

  it.each([
    [0, "No Games"],
    [1, "1 Game"],
    [2, "2 Games"],
  ])("counts %i games as %s", async (count, text) => {
    const i18n = await textsFor("en");
    expect(i18n.t("games:item.game_count", { count })).toBe(text);
  });

  it("formats numbers, dates and plurals in the chosen language", async () => {
    const de = await textsFor("de");
    expect(de.t("core_info:download_total", { count: 1234567 })).toBe("1.234.567 über alle Versionen");
    expect(de.t("save_states:confirm_delete", { count: 3 })).toBe("Möchtest du wirklich 3 Save States löschen?");
    const date = new Date(2024, 0, 31, 23, 59, 59);
    expect(de.t("save_states:item.date", { date })).toBe("31. Januar 2024");
    expect(de.t("save_states:item.time", { date })).toBe("23:59");
  });
});

describe("RichText", () => {
  const renderText = async (node: React.ReactNode, language = "en") => {
    const i18n = await textsFor(language);
    return render(<I18nextProvider i18n={i18n}>{node}</I18nextProvider>);
  };

  it("fills tags with the given components and inserts values as text", async () => {
    await renderText(
      <RichText
        i18nKey="error:repair.fixes.redownload_file"
        values={{ path: "<b>Cores/a.b/core.json</b>", coreName: "a.b" }}
      />,
    );
    const pre = document.querySelector("code.inline-pre")!;
    expect(pre.textContent).toBe("<b>Cores/a.b/core.json</b>");
    expect(pre.querySelector("b")).toBeNull();
    expect(screen.getByText("a.b").tagName).toBe("STRONG");
  });

  it("gives numbered tags to the caller's components", async () => {
    await renderText(
      <RichText i18nKey="core_info:replaced" values={{ replacementCore: "x.y" }} components={{ 1: <a href="#x" /> }} />,
      "de",
    );
    expect(screen.getByRole("link").textContent).toBe("x.y");
    expect(document.body.textContent).toBe("Dieser Core wurde durch x.y ersetzt");
  });

  it("shows a message that does not parse as it stands, and a missing key as the key", async () => {
    const i18n = await textsFor("en");
    i18n.addResource("en", "app", "broken", "Half {open");
    render(
      <I18nextProvider i18n={i18n}>
        <RichText i18nKey="app:broken" />|<RichText i18nKey="app:missing" />
      </I18nextProvider>,
    );
    expect(document.body.textContent).toBe("Half {open|app:missing");
  });
});
