// A running job with its stop button, polled while on screen. The id is
// matched whole: one display's job id may begin another's (the Fetch view's
// "install_archive_files-…" begin with the required-files dialog's own).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { getActiveJobs, stopJob } from "../../bridge/commands";
import type { Job } from "../../bridge/records";

export const JOBS_POLL_MS = 100;

type Props = { jobId: string; onStop?: (id: string) => void; fallback?: ReactNode };

export function JobsList({ jobId, onStop, fallback }: Props) {
  const { t } = useTranslation("jobs");
  const [jobs, setJobs] = useState<Job[]>([]);
  // Stopped from this list and not yet gone from the table.
  const stopping = useRef(new Set<string>());
  const stopped = useRef(onStop);
  stopped.current = onStop;

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const reply = await getActiveJobs();
        if (!live) return;
        setJobs(reply);
        // oxlint-disable-next-line unicorn/no-useless-spread -- the stop callback may stop another job meanwhile
        for (const id of [...stopping.current]) {
          if (reply.some((job) => job.id === id)) continue;
          stopping.current.delete(id);
          stopped.current?.(id);
        }
      } catch {
        // The previous list stays.
      }
      if (live) timer = setTimeout(() => void poll(), JOBS_POLL_MS);
    };
    void poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);

  const stop = async (id: string) => {
    try {
      await stopJob(id);
      stopping.current.add(id);
    } catch {
      // Already ended: the next poll shows it.
    }
  };

  const shown = jobs.filter((job) => job.id === jobId);
  if (shown.length === 0 && fallback !== undefined) return <>{fallback}</>;
  return (
    <div className="jobs">
      {shown.map((job) => (
        <button
          key={job.id}
          type="button"
          className="jobs__stop-button"
          data-job={job.id}
          disabled={job.status === "Stopping"}
          onClick={() => void stop(job.id)}
        >
          {t(job.status)}
        </button>
      ))}
    </div>
  );
}
