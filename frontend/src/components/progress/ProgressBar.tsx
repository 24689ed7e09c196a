import { useAtomValue } from "jotai";
import type { CSSProperties } from "react";
import type { ProgressMessage } from "../../bridge/records";
import { pocketPathAtom } from "../../state/card";
import { shownParam } from "./progressState";
import { useProgress } from "./useProgress";

type LoaderProps = { percent: number; message: ProgressMessage | null; showToken?: boolean };

export function ProgressLoader({ percent, message, showToken = false }: LoaderProps) {
  const root = useAtomValue(pocketPathAtom);
  const style = { "--percent": `${Math.round(percent)}%` } as CSSProperties;
  return (
    <div className="progress-loader" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
      <div className="progress-loader__bar" style={style} />
      {message && (
        <div className="progress-loader__info">
          {showToken && <span className="progress-loader__info-token">{message.token}</span>}
          <span className="progress-loader__info-param">{shownParam(message.param, root)}</span>
        </div>
      )}
    </div>
  );
}

type BarProps = { name: string; showToken?: boolean; hideUntilProgress?: boolean };

export function ProgressBar({ name, showToken = false, hideUntilProgress = false }: BarProps) {
  const { percent, message, inProgress } = useProgress(name);
  if (hideUntilProgress && !inProgress) return null;
  return <ProgressLoader percent={percent} message={message} showToken={showToken} />;
}
