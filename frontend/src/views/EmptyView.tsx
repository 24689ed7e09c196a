// What a view shows until it is built: its icon and its name, and nothing
// that pretends to work.
import { useTranslation } from "react-i18next";
import { ViewIcon } from "../shell/viewIcons";
import { viewLabelKey, type ViewName } from "../shell/views";

export function EmptyView({ view }: { view: ViewName }) {
  const { t } = useTranslation("layout");
  return (
    <div className="empty-view" data-empty-view={view}>
      <div className="empty-view__icon">
        <ViewIcon view={view} />
      </div>
      <h1 className="empty-view__title">{t(viewLabelKey(view))}</h1>
    </div>
  );
}
