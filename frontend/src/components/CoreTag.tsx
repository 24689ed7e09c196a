// A core named beside a file or a game: its author's icon and name, and the
// core's short name in bold.
import { useAtomValue, useSetAtom } from "jotai";
import type { KeyboardEvent } from "react";
import { CoreAuthorImageSelectorFamily } from "../state/deviceImages";
import { CoreInfoSelectorFamily } from "../state/readers";
import { currentViewAtom } from "../state/currentView";

export function AuthorTag({ coreId }: { coreId: string }) {
  const icon = useAtomValue(CoreAuthorImageSelectorFamily(coreId));
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  return (
    <span className="author-tag">
      <img className="author-tag__icon" src={icon} width={36} height={36} alt="" />
      <span className="author-tag__name">{info.core.metadata.author}</span>
    </span>
  );
}

// A click runs the caller's handler, or opens the core's page in the Cores view.
export function CoreTag({ coreId, onClick }: { coreId: string; onClick?: () => void }) {
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const setView = useSetAtom(currentViewAtom);
  const open = onClick ?? (() => setView({ view: "Cores", selected: coreId }));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") open();
  };
  return (
    <span className="core-tag" role="link" tabIndex={0} onClick={open} onKeyDown={onKeyDown}>
      <AuthorTag coreId={coreId} />
      <strong className="core-tag__name">{info.core.metadata.shortname ?? coreId}</strong>
    </span>
  );
}
