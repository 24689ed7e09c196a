// The repair buttons of the error boundary: one per core whose release zip
// holds the broken file. A core the inventory does not know gives none.
import { useStore } from "jotai";
import { use, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { CoreAllPlatformIdsSelectorFamily, installedCoresSelector } from "../../state/readers";
import { githubTokenSetting } from "../../state/localSettings";
import { DownloadURLSelectorFamily } from "../../state/inventory";
import type { AppStore } from "../../state/store";
import { RichText } from "../../i18n/RichText";
import { holdGlobalZipInstall, useHoldGlobalZipInstall } from "../../state/zipInstall";
import { repairPlan, type RepairCause, type RepairPlan } from "./repair";
import { runRepair } from "./repairExchange";

type Offer = { coreName: string; zipUrl: string; paths: string[] };

// A core whose own core.json cannot be read does not list anything.
async function coresListing(platform: string, store: AppStore): Promise<string[]> {
  const cores = await store.get(installedCoresSelector);
  const listing = await Promise.all(
    cores.map(async (core) => {
      try {
        return (await store.get(CoreAllPlatformIdsSelectorFamily(core))).includes(platform) ? core : null;
      } catch {
        return null;
      }
    }),
  );
  return listing.filter((core): core is string => core !== null);
}

export async function repairOffers(plan: RepairPlan, store: AppStore): Promise<Offer[]> {
  const cores = "core" in plan.source ? [plan.source.core] : await coresListing(plan.source.platform, store);
  const offers = await Promise.all(
    cores.map(async (coreName) => {
      const zipUrl = await store.get(DownloadURLSelectorFamily(coreName));
      return zipUrl ? { coreName, zipUrl, paths: plan.paths } : null;
    }),
  );
  return offers.filter((offer): offer is Offer => offer !== null);
}

const REPAIR_SETTLE_MS = 2000;

export function RepairButton({ cause, onRepaired }: { cause: RepairCause; onRepaired: () => void }) {
  const store = useStore();
  const offers = use(
    useMemo(() => {
      const plan = repairPlan(cause);
      return plan ? repairOffers(plan, store) : Promise.resolve([]);
    }, [cause, store]),
  );
  if (offers.length === 0) return null;
  return (
    <>
      {offers.map((offer) => (
        <RepairOffer key={offer.coreName} offer={offer} onRepaired={onRepaired} />
      ))}
    </>
  );
}

function RepairOffer({ offer, onRepaired }: { offer: Offer; onRepaired: () => void }) {
  const { t } = useTranslation("error");
  const store = useStore();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // The overlay would answer this exchange too.
  useHoldGlobalZipInstall();

  const repair = async () => {
    if (running) return;
    setRunning(true);
    setFailure(null);
    // Held for the whole run: the repaired file can bring the card back (its
    // watcher reads it at once) and take this button away before the install
    // has ended, and an overlay shown then would wait on an install that is over.
    const release = holdGlobalZipInstall(store);
    try {
      const token = await Promise.resolve(store.get(githubTokenSetting)).catch(() => ({ value: null }));
      const error = await runRepair({ ...offer, githubToken: token.value });
      if (error !== null) {
        setFailure(error);
        setRunning(false);
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, REPAIR_SETTLE_MS));
    } finally {
      release();
    }
    onRepaired();
  };

  return (
    <div className="repair">
      <button type="button" className="repair__button button--primary" disabled={running} onClick={() => void repair()}>
        <span className="repair__title">{running ? t("repair.in_progress") : t("repair.title")}</span>
        <span className="repair__fix">
          <RichText
            i18nKey="error:repair.fixes.redownload_file"
            values={{ path: offer.paths.join(", "), coreName: offer.coreName }}
          />
        </span>
      </button>
      {failure && <pre className="repair__error">{failure}</pre>}
    </div>
  );
}
