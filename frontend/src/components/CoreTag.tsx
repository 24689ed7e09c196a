// A core named beside a file or a game: its author's icon and name, and the
// core's short name in bold.
import { useAtomValue } from "jotai";
import type { KeyboardEvent } from "react";
import { CoreAuthorImageSelectorFamily } from "../bridge/imageReaders";
import { CoreInfoSelectorFamily } from "../bridge/readers";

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

export function CoreTag({ coreId, onClick }: { coreId: string; onClick?: () => void }) {
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") onClick?.();
  };
  return (
    <span className="core-tag" role={onClick ? "link" : undefined} tabIndex={onClick ? 0 : undefined} onClick={onClick} onKeyDown={onKeyDown}>
      <AuthorTag coreId={coreId} />
      <strong className="core-tag__name">{info.core.metadata.shortname ?? coreId}</strong>
    </span>
  );
}
