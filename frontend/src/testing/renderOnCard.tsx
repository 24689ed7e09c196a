// Renders a part of the page as it stands on an open card: the texts in
// English and a store whose card, at /card, is a fake one holding `files`.
// `answer` may stand in front of the card's own answers.
import { act, render } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { createI18n } from "../i18n";
import { setPocketPath } from "../state/card";
import { fakeCard, installFakeNative, type Answer } from "./fakeNative";

type Card = ReturnType<typeof fakeCard>;
type Answerer = (cmd: string, args: unknown) => Answer | Promise<Answer>;

export async function renderOnCard(ui: ReactNode, { files = {}, answer }: { files?: Record<string, string>; answer?: (card: Card) => Answerer } = {}) {
  const card = fakeCard("/card", files);
  installFakeNative(answer ? answer(card) : card.answer);
  const store = createStore();
  setPocketPath("/card", store);
  // Suspended reads are retried only for a render inside act().
  const rendered = await act(async () =>
    render(
      <Provider store={store}>
        <I18nextProvider i18n={createI18n("en")}>{ui}</I18nextProvider>
      </Provider>,
    ),
  );
  return { ...rendered, card, store };
}
