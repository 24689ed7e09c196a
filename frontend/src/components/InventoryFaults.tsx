// Entries of the core inventory that its reader left out or cleaned: how
// many, and why behind a click, where the inventory's cores are listed.
import { useAtomValue } from "jotai";
import { useTranslation } from "react-i18next";
import { inventoryFaultsAtom } from "../state/inventory";
import { Tip } from "./Tip";

export function InventoryFaults() {
  const { t } = useTranslation("notices");
  const faults = useAtomValue(inventoryFaultsAtom);
  if (faults.length === 0) return null;
  return (
    <div className="inventory-faults" role="status">
      <Tip warning>
        <p className="inventory-faults__text">{t("inventory_faults", { count: faults.length })}</p>
        <details className="inventory-faults__details">
          <summary>{t("inventory_faults_list")}</summary>
          <ul className="inventory-faults__list">
            {faults.map((fault) => (
              <li key={fault}>{fault}</li>
            ))}
          </ul>
        </details>
      </Tip>
    </div>
  );
}
