// What the inputs and settings dialogs share.
import { startTransition } from "react";
import { useTranslation } from "react-i18next";
import { presetName } from "./interact";

const CORE = "";

const presetLabel = (preset: string) => presetName(preset).replace(/\.json$/i, "");

type Props = { presets: readonly string[]; preset: string | null; onChange: (preset: string | null) => void };

// "Core" or one of the core's presets, by its listed name; nothing while
// the core has no presets.
export function PresetSelect({ presets, preset, onChange }: Props) {
  const { t } = useTranslation("core_info");
  if (presets.length === 0) return null;
  return (
    <select
      className="core-preset-select"
      value={preset ?? CORE}
      onChange={(event) => {
        const value = event.target.value;
        // The old file stays shown while the new one is read.
        startTransition(() => onChange(value === CORE ? null : value));
      }}
    >
      <option value={CORE}>{t("modal.input_core")}</option>
      {presets.map((name) => (
        <option key={name} value={name}>
          {presetLabel(name)}
        </option>
      ))}
    </select>
  );
}
