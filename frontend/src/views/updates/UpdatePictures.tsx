// The pictures of an update item: the card's platform banner, the
// inventory's and the author's, each in its empty frame while it loads.
import { atom, useAtomValue } from "jotai";
import { atomFamily } from "jotai-family";
import { Suspense, type ReactNode } from "react";
import { fileExists } from "../../bridge/commands";
import { RemoteImage } from "../../components/RemoteImage";
import { PLATFORM_IMAGE } from "../../formats/deviceImage";
import { ImageFileSelectorFamily } from "../../state/deviceImages";
import { authorImageUrlFamily, PlatformInventoryImageSelectorFamily } from "../../state/inventory";
import { fsWatchTick } from "../../state/ticks";
import { FailureBoundary } from "../fetch/FailureBoundary";

const quietImage = (image: ReactNode) => (
  <FailureBoundary fallback={() => <span className="update-item__picture update-item__picture--empty" />}>
    <Suspense fallback={<span className="update-item__picture update-item__picture--empty" />}>{image}</Suspense>
  </FailureBoundary>
);

const platformImagePath = (platformId: string) => `Platforms/_images/${platformId}.bin`;

// A card without the picture shows the empty frame, not the device's blank one.
const PlatformImageExistsFamily = atomFamily((platformId: string) =>
  atom(async (get) => {
    get(fsWatchTick(platformImagePath(platformId)));
    return fileExists(platformImagePath(platformId));
  }),
);

function CardImageFile({ platformId }: { platformId: string }) {
  const url = useAtomValue(
    ImageFileSelectorFamily({ path: platformImagePath(platformId), width: PLATFORM_IMAGE.WIDTH, height: PLATFORM_IMAGE.HEIGHT }),
  );
  return <img className="update-item__picture" src={url} alt="" />;
}

function CardImage({ platformId }: { platformId: string }) {
  if (!useAtomValue(PlatformImageExistsFamily(platformId))) return <span className="update-item__picture update-item__picture--empty" />;
  return <CardImageFile platformId={platformId} />;
}

export function CardPlatformImage({ platformId }: { platformId: string | undefined }) {
  if (!platformId) return <span className="update-item__picture update-item__picture--empty" />;
  return quietImage(<CardImage platformId={platformId} />);
}

function InventoryImage({ platformId }: { platformId: string }) {
  return <RemoteImage className="update-item__picture" src={useAtomValue(PlatformInventoryImageSelectorFamily(platformId))} />;
}

export function InventoryPlatformImage({ platformId }: { platformId: string | undefined }) {
  if (!platformId) return <span className="update-item__picture update-item__picture--empty" />;
  return quietImage(<InventoryImage platformId={platformId} />);
}

function AuthorImageOf({ coreId }: { coreId: string }) {
  return <RemoteImage className="update-item__author-image" src={useAtomValue(authorImageUrlFamily(coreId))} />;
}

export function AuthorImage({ coreId }: { coreId: string }) {
  return (
    <FailureBoundary fallback={() => null}>
      <Suspense fallback={<span className="update-item__author-image update-item__author-image--empty" />}>
        <AuthorImageOf coreId={coreId} />
      </Suspense>
    </FailureBoundary>
  );
}
