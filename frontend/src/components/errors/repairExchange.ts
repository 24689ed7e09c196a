// One repair: the native zip task downloads the core's release zip and asks
// which files to copy; only the broken file is copied, nothing is deleted,
// and the card is never left waiting for an answer.
import { listenTo, send } from "../../bridge/events";
import { claimZipExchange, declineInstall, declineReplace, isInstallQuestion } from "../../state/zipInstall";
import { zipSpelling } from "./repair";

export type RepairRequest = { coreName: string; zipUrl: string; githubToken: string | null; paths: string[] };

// Resolves once the install has finished: with null, or the error to show.
export async function runRepair({ coreName, zipUrl, githubToken, paths }: RepairRequest): Promise<string | null> {
  const release = claimZipExchange();
  let answered = false;
  let refusal: string | null = null;
  let finish!: (error: string | null) => void;
  const finished = new Promise<string | null>((resolve) => (finish = resolve));

  // Listening before asking: the first question may come at once.
  const stops = await Promise.all([
    listenTo("install-zip-event", (payload) => {
      if (!isInstallQuestion(payload)) return;
      // Only the first question is ours.
      if (answered) return void declineInstall();
      answered = true;
      const { paths: entries, missing } = zipSpelling(paths, (payload.files ?? []).map((file) => file.path));
      if (missing !== null) {
        refusal = `${coreName} does not contain ${missing}`;
        return void declineInstall();
      }
      void send("install-confirmation", {
        type: "InstallConfirmation",
        paths: entries,
        handle_moved_files: false,
        allow: true,
        delete_missing: false,
      });
    }),
    listenTo("replace-confirm-request", () => void declineReplace()),
    listenTo("install-zip-finished", (payload) => finish(refusal ?? payload?.error ?? null)),
  ]);
  try {
    await send("install-core", { core_name: coreName, zip_url: zipUrl, github_token: githubToken });
    return await finished;
  } catch (error) {
    return String(error);
  } finally {
    stops.forEach((stop) => stop());
    release();
  }
}
