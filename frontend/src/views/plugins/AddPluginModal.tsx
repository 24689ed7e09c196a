// "Add plugin via URL": a repository address is checked for a release that
// carries a plug-in before it is added to the card's list and approved here.
import { useAtomValue, useStore } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../../components/Modal";
import { githubHeadersSelector } from "../../state/localSettings";
import { hasPluginAssets, parseRepositoryAddress, RateLimitError, repositoryReleases } from "./releases";
import { addPlugin, codeHostAtom } from "./state";

export function AddPluginModal({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("plugins");
  const store = useStore();
  const host = useAtomValue(codeHostAtom);
  const [address, setAddress] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);

  const verify = async () => {
    const repository = parseRepositoryAddress(address, host);
    if (!repository) return setError(t("add_modal.invalid"));
    setChecking(true);
    setError(null);
    try {
      const releases = await repositoryReleases(repository.owner, repository.repo, await store.get(githubHeadersSelector));
      if (!hasPluginAssets(releases[0])) return setError(t("add_modal.invalid"));
      await addPlugin(address, store);
      onClose();
    } catch (failure) {
      setError(failure instanceof RateLimitError ? failure.message : t("add_modal.invalid"));
    } finally {
      setChecking(false);
    }
  };

  return (
    <Modal className="add-plugin">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void verify();
        }}
      >
        <h2 className="modal__title">{t("add_modal.title")}</h2>
        <input
          type="text"
          className="add-plugin__address"
          value={address}
          autoFocus
          spellCheck={false}
          placeholder={`https://${host}/owner/repository`}
          aria-invalid={error !== null}
          onChange={(event) => {
            setAddress(event.target.value);
            setError(null);
          }}
        />
        <p className="add-plugin__error" role="alert">
          {error}
        </p>
        <div className="modal__buttons">
          <button type="button" onClick={onClose}>
            {t("add_modal.cancel")}
          </button>
          <button type="submit" className="button--primary" disabled={checking || address.trim() === ""}>
            {t("add_modal.add")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
