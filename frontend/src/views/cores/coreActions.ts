// What the buttons on a core's page do: install or update through the
// zip-install task, uninstall, hide. Each question names the core.
import type { TFunction } from "i18next";
import { uninstallCore } from "../../bridge/commands";
import { send } from "../../bridge/events";
import { askYesNo, confirmOkCancel } from "../../bridge/services";
import { updateConfig, TessaryConfigSelector } from "../../state/config";
import { appStore, type AppStore } from "../../state/store";

// The zip-install task downloads the release and asks its questions.
export function startCoreInstall(coreId: string, zipUrl: string, githubToken: string | null): Promise<void> {
  return send("install-core", { core_name: coreId, zip_url: zipUrl, github_token: githubToken });
}

const naming = (coreId: string, text: string) => `${coreId}\n\n${text}`;

// True once the core is gone; false when the user said no. A failed command rejects.
export async function uninstallCoreAsked(coreId: string, t: TFunction, pause = 1000): Promise<boolean> {
  const yes = await askYesNo(naming(coreId, t("uninstall_core:confirm_text")), {
    title: t("uninstall_core:confirm_title"),
    kind: "warning",
  });
  if (!yes) return false;
  if (!(await uninstallCore(coreId))) throw new Error(`${coreId} could not be uninstalled`);
  // Lets the file-change refresh see the removal first.
  await new Promise((resolve) => setTimeout(resolve, pause));
  return true;
}

// Only the first hidden core asks; the list lives in the card's configuration.
export async function hideCoreAsked(coreId: string, t: TFunction, store: AppStore = appStore): Promise<boolean> {
  const hidden = (await store.get(TessaryConfigSelector)).hidden_cores ?? [];
  if (hidden.length === 0 && !(await confirmOkCancel(naming(coreId, t("core_info:hide_core_confirm"))))) return false;
  await updateConfig("hidden_cores", (current) => [...(current ?? []).filter((id) => id !== coreId), coreId], store);
  return true;
}
