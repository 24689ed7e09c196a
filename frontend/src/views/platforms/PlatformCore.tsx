// A core that runs the platform: its author's icon and its short name.
import { useAtomValue } from "jotai";
import { CoreAuthorImageSelectorFamily } from "../../state/deviceImages";
import { CoreInfoSelectorFamily } from "../../state/readers";
import { CORE_ICON } from "../../formats/deviceImage";

export function PlatformCore({ coreId }: { coreId: string }) {
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const icon = useAtomValue(CoreAuthorImageSelectorFamily(coreId));
  const { author, shortname } = info.core.metadata;
  return (
    <span className="surface platform-core" data-core={coreId} title={coreId}>
      <img className="platform-core__icon" src={icon} width={CORE_ICON.WIDTH} height={CORE_ICON.HEIGHT} alt="" />
      {author && <span className="platform-core__author">{author}</span>}
      <strong className="platform-core__name">{shortname ?? coreId}</strong>
    </span>
  );
}
