// Tells that an older version's copy of a secret still lies in a plain file
// on this computer (no credential store could take it), with the one action
// that removes it from there. Shows nothing once the copy is gone.
import { useAtomValue, useSetAtom } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { PlainSecretCopy } from "../state/localSettings";
import { errorMessage } from "../support/errorMessage";
import "./plainSecret.css";

export function PlainSecretNotice({ copy, text }: { copy: PlainSecretCopy; text: string }) {
  const { t } = useTranslation("settings");
  const present = useAtomValue(copy.present);
  const remove = useSetAtom(copy.remove);
  const [failure, setFailure] = useState<string | null>(null);
  if (!present) return null;
  return (
    <div className="plain-secret" role="status">
      <p className="plain-secret__text">{text}</p>
      <button
        type="button"
        className="plain-secret__remove"
        onClick={() => {
          setFailure(null);
          remove().catch((error: unknown) => setFailure(errorMessage(error)));
        }}
      >
        {t("plain_secret.remove")}
      </button>
      {failure && (
        <p className="plain-secret__failure" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
