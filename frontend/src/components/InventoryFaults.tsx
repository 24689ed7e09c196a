// Entries of the core inventory that its reader left out or cleaned, where
// the inventory's cores are listed.
import { useAtomValue } from "jotai";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { inventoryFaultsAtom } from "../state/inventory";
import { FaultsNotice } from "./FaultsNotice";

// Memoised: the list above it draws again on every keystroke.
export const InventoryFaults = memo(function InventoryFaults() {
  const { t } = useTranslation("notices");
  const faults = useAtomValue(inventoryFaultsAtom);
  return <FaultsNotice kind="inventory" text={t("inventory_faults", { count: faults.length })} listLabel={t("inventory_faults_list")} faults={faults} />;
});
