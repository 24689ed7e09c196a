// Addresses the interface links to that are not part of the product: each a
// setting of this computer (the file "addresses.json" in the local data
// folder). An empty address hides the item that would link to it.
import { localSetting } from "./localSettings";

export type Addresses = {
  issue_tracker: string;
  suggested_archive: string;
  archive_donation: string;
  palette_collection: string;
  plugin_specification: string;
  // The core page's links: the analogue adapter's maker and the AI report's project.
  analogizer_site?: string;
  ai_report_repository?: string;
  credits: { name: string; url: string }[];
};

export const DEFAULT_ADDRESSES: Addresses = {
  issue_tracker: "",
  suggested_archive: "",
  archive_donation: "https://archive.org/donate",
  palette_collection: "",
  plugin_specification: "",
  analogizer_site: "",
  ai_report_repository: "",
  credits: [
    { name: "Inter", url: "https://fontsource.org/fonts/inter" },
    { name: "Press Start 2P", url: "https://fontsource.org/fonts/press-start-2p" },
  ],
};

export const addressesSetting = localSetting<Addresses>("addresses", DEFAULT_ADDRESSES);
