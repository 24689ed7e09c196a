import { useAtom } from "jotai";
import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { bemClass } from "../components/bem";
import { ViewIcon } from "./viewIcons";
import { currentViewAtom, VIEW_NAMES, viewLabelKey, type ViewName } from "../state/currentView";

export function Sidebar() {
  const { t } = useTranslation();
  const [current, setCurrent] = useAtom(currentViewAtom);
  const sidebar = useRef<HTMLElement>(null);

  // The content area and fixed bars of the views keep clear of it.
  useLayoutEffect(() => {
    const width = sidebar.current?.offsetWidth;
    if (width) document.documentElement.style.setProperty("--sidebar-width", `${width}px`);
  }, []);

  // Not a transition: the old view leaves at once instead of drawing on
  // (a turning handheld keeps the page busy) until the new one is ready.
  const choose = (view: ViewName) => {
    window.scrollTo({ top: 0 });
    setCurrent({ view, selected: null });
  };

  return (
    <nav className="sidebar" ref={sidebar} aria-label={t("app:app_name")}>
      <div className="sidebar__brand">
        <span className="sidebar__logo" aria-hidden="true">
          <ViewIcon view="Tessary" />
        </span>
        <span className="sidebar__name">{t("app:app_name")}</span>
      </div>
      <ul className="sidebar__entries">
        {VIEW_NAMES.map((view) => {
          const active = current.view === view;
          return (
            <li key={view}>
              <button
                type="button"
                className={bemClass("sidebar", "entry", { active })}
                data-view={view}
                aria-current={active ? "page" : undefined}
                onClick={() => choose(view)}
              >
                <ViewIcon view={view} />
                <span className="sidebar__label">{t(`layout:${viewLabelKey(view)}`)}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
