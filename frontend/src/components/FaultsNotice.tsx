// Records a reader left out, shown where the rest is listed: how many, and
// which and why behind a click.
import { Tip } from "./Tip";

type Props = {
  // Which reader's records, for the notice's place and its tests.
  kind: string;
  text: string;
  listLabel: string;
  faults: readonly string[];
};

export function FaultsNotice({ kind, text, listLabel, faults }: Props) {
  if (faults.length === 0) return null;
  return (
    <div className="faults-notice" data-faults={kind} role="status">
      <Tip warning>
        <p className="faults-notice__text">{text}</p>
        <details className="faults-notice__details">
          <summary>{listLabel}</summary>
          <ul className="faults-notice__list">
            {faults.map((fault) => (
              <li key={fault}>{fault}</li>
            ))}
          </ul>
        </details>
      </Tip>
    </div>
  );
}
