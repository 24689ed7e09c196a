import { useAtomValue } from "jotai";
import { classes } from "../../components/bem";
import { PLATFORM_IMAGE } from "../../formats/deviceImage";
import { AllPlatformImagesSelector, PlatformImageSelectorFamily } from "./platformSelectors";

// A platform's banner as the card holds it. Without one the device shows a
// blank (white) banner; here its name stands on a muted surface instead, so
// a missing banner reads as missing in either colour scheme.
export function PlatformImage({ id, name, className }: { id: string; name: string; className?: string }) {
  const images = useAtomValue(AllPlatformImagesSelector);
  if (!Object.hasOwn(images, id)) {
    return (
      <span className={classes(className, "platform-placeholder")} data-platform-placeholder={id}>
        <span className="platform-placeholder__name">{name}</span>
      </span>
    );
  }
  return <Banner id={id} className={className} />;
}

function Banner({ id, className }: { id: string; className?: string }) {
  const src = useAtomValue(PlatformImageSelectorFamily(id));
  return <img className={className} src={src} width={PLATFORM_IMAGE.WIDTH} height={PLATFORM_IMAGE.HEIGHT} alt="" />;
}
