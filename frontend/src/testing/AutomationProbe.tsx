// Parts that the views will show, mounted in the content area on a test's
// request before those views exist: a core's core.json read as a view reads
// it, and the running jobs. Rendered only in the automated window.
import { atom, useAtomValue } from "jotai";
import { CoreInfoSelectorFamily } from "../state/readers";
import { JobsList } from "../components/progress/JobsList";

export type Probe = { kind: "core-info"; core: string } | { kind: "jobs"; jobId: string };

export const automationProbeAtom = atom<Probe | null>(null);

function CoreInfo({ core }: { core: string }) {
  const info = useAtomValue(CoreInfoSelectorFamily(core));
  return <p data-probe="core-info">{info.core.metadata.version ?? ""}</p>;
}

export function AutomationProbe() {
  const probe = useAtomValue(automationProbeAtom);
  if (!probe) return null;
  if (probe.kind === "core-info") return <CoreInfo core={probe.core} />;
  return (
    <div className="automation-probe">
      <JobsList jobId={probe.jobId} onStop={(id) => (window.__stoppedJobs ??= []).push(id)} />
    </div>
  );
}

declare global {
  interface Window {
    __stoppedJobs?: string[];
  }
}
