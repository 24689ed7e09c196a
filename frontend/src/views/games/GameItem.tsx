// One core that loads games: its platform, how many games the card holds
// for it, the room its assets take and the extensions it takes.
import { useAtomValue } from "jotai";
import { Suspense, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { createFolderIfMissing } from "../../bridge/commands";
import { CoreInfoSelectorFamily, DataJSONSelectorFamily, FolderSizeSelectorFamily, WalkDirSelectorFamily } from "../../state/readers";
import { openPath } from "../../bridge/services";
import { useFormats } from "../../i18n/useFormats";
import { pocketPathAtom } from "../../state/card";
import { PlatformInfoSelectorFamily } from "../../state/platforms";
import { CardPlatformImage } from "../cores/CoreItemParts";
import { useCoreItemFailure } from "../cores/CoreItemFailure";
import { settled } from "../../state/settled";
import { useSearchMatch } from "../../components/search/SearchFilter";
import {
  coreFilePath,
  dataSlotsOf,
  extensionsText,
  gameCount,
  gamesFolder,
  gamesSlot,
  parseDataSlotParameters,
  type DataSlot,
} from "./gamesLogic";

export type GamesFilters = { category: string };

function GameCount({ platformId, extensions, slots }: { platformId: string; extensions: string[]; slots: DataSlot[] }) {
  const { t } = useTranslation("games");
  const found = useAtomValue(WalkDirSelectorFamily({ path: `Assets/${platformId}`, extensions }));
  return <span className="games-item__count">{t("item.game_count", { count: gameCount(found, slots) })}</span>;
}

function FolderSize({ folder }: { folder: string }) {
  const { size } = useFormats();
  return <span className="games-item__size">{size(useAtomValue(FolderSizeSelectorFamily(folder)))}</span>;
}

async function openGamesFolder(folder: string) {
  await createFolderIfMissing(folder);
  await openPath(folder);
}

// A missing or malformed data.json is the common bad record here: its card
// says so without an error thrown through the list's render.
export function GameItem({ coreId }: { coreId: string }) {
  const failed = useCoreItemFailure();
  const read = useAtomValue(settled(DataJSONSelectorFamily(coreId)));
  let slots: DataSlot[];
  try {
    if (!read.ok) throw read.error;
    slots = dataSlotsOf(read.value, coreFilePath(coreId, "data.json"));
  } catch (error) {
    return failed(error);
  }
  const slot = gamesSlot(slots);
  if (!slot) return null;
  return <LoadsGames coreId={coreId} slot={slot} slots={slots} />;
}

function LoadsGames({ coreId, slot, slots }: { coreId: string; slot: DataSlot; slots: DataSlot[] }) {
  const platformIds = useAtomValue(CoreInfoSelectorFamily(coreId)).core.metadata.platform_ids;
  const root = useAtomValue(pocketPathAtom) ?? "";
  const parameters = parseDataSlotParameters(slot.parameters);
  const platformId = platformIds[parameters.platformIndex] ?? platformIds[0];
  // A platform without its file fails the item with the repairable error.
  const { platform } = useAtomValue(PlatformInfoSelectorFamily(platformId));
  const shown = useSearchMatch([coreId, platform.manufacturer, platform.name, platform.category ?? ""], undefined, (filters) => {
    const { category } = filters as GamesFilters;
    return category === "All" || platform.category === category;
  });
  if (!shown) return null;
  const folder = gamesFolder(root, platformId, coreId, parameters);
  const open = () => void openGamesFolder(folder).catch((error: unknown) => console.error("Could not open", folder, error));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };
  const extensions = slot.extensions ?? [];
  return (
    <div className="core-item games-item" role="button" tabIndex={0} data-core={coreId} title={folder} onClick={open} onKeyDown={onKeyDown}>
      <CardPlatformImage platformId={platformId} />
      <div className="core-item__body">
        <strong className="games-item__core">{coreId}</strong>
        <div className="games-item__line">
          <Suspense fallback={<span className="games-item__count games-item__count--loading" />}>
            <GameCount platformId={platformId} extensions={extensions} slots={slots} />
          </Suspense>
          <Suspense fallback={<span className="games-item__size games-item__size--loading" />}>
            <FolderSize folder={`${root}/Assets/${platformId}`} />
          </Suspense>
        </div>
        <div className="games-item__extensions">{extensionsText(extensions)}</div>
      </div>
    </div>
  );
}
