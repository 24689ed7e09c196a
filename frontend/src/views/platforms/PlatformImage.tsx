import { useAtomValue } from "jotai";
import { PLATFORM_IMAGE } from "../../formats/deviceImage";
import { PlatformImageSelectorFamily } from "./platformSelectors";

// A platform's banner as the card holds it; white when it has none.
export function PlatformImage({ id, className }: { id: string; className?: string }) {
  const src = useAtomValue(PlatformImageSelectorFamily(id));
  return <img className={className} src={src} width={PLATFORM_IMAGE.WIDTH} height={PLATFORM_IMAGE.HEIGHT} alt="" />;
}
