// Addresses the interface links to that are not part of the product: each a
// setting of this computer (the file "addresses.json" in the local data
// folder). An empty address hides the item that would link to it.
import { localSetting } from "./localSettings";
import { listOf, optional, recordOf, text } from "./settingRules";

export type Addresses = {
  issue_tracker: string;
  suggested_archive: string;
  archive_donation: string;
  palette_collection: string;
  plugin_specification: string;
  // The core page's links: the analogue adapter's maker and the AI report's project.
  analogizer_site?: string;
  ai_report_repository?: string;
  // `note`: a key under the settings texts' "credits", said beside the name.
  credits: { name: string; url: string; note?: string }[];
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
    { name: "OpenFPGA Library", url: "https://github.com/openfpga-cores-inventory" },
    { name: "Inter", url: "https://fontsource.org/fonts/inter" },
    { name: "Press Start 2P", url: "https://fontsource.org/fonts/press-start-2p" },
    // The reflection map is our own, drawn by frontend/scripts/device-assets at build time.
    { name: "three.js", url: "https://threejs.org", note: "reflection_map" },
  ],
};

export const addressesSetting = localSetting<Addresses>("addresses", DEFAULT_ADDRESSES, {
  issue_tracker: text,
  suggested_archive: text,
  archive_donation: text,
  palette_collection: text,
  plugin_specification: text,
  analogizer_site: text,
  ai_report_repository: text,
  credits: listOf(recordOf({ name: text, url: text, note: optional(text) })),
});
