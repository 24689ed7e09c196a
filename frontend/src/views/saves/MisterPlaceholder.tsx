// Stands in for the MiSTer sync screen in a build without it: its name and
// the way back, nothing that pretends to work.
import { useTranslation } from "react-i18next";
import { BackButton, Controls } from "../../components/Controls";

export function MisterPlaceholder({ onExit }: { onExit: () => void }) {
  const { t } = useTranslation("mister_sync");
  return (
    <>
      <Controls>
        <BackButton onClick={onExit}>{t("controls.back")}</BackButton>
      </Controls>
      <div className="empty-view">
        <h1 className="empty-view__title">{t("mister")}</h1>
      </div>
    </>
  );
}
