import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { notify } from "../bridge/services";
import { startDecliningZipQuestions } from "../state/zipInstall";

// Stands in for the zip-install overlay while a part of the page holds it off.
export function ZipQuestionDecliner() {
  const { t } = useTranslation("zip_install");
  const refusal = t("not_available");
  useEffect(
    () => startDecliningZipQuestions(() => void notify(refusal, { kind: "warning" }).catch(() => undefined)),
    [refusal],
  );
  return null;
}
