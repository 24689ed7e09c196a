// The core's interact variables with the values the card keeps for them,
// for the core's own definition or one of its presets.
import { useStore } from "jotai";
import { memo, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmOkCancel } from "../../../bridge/services";
import { bemClass } from "../../../components/bem";
import { ErrorBoundary } from "../../../components/errors/ErrorBoundary";
import { Loader } from "../../../components/Loader";
import { markAutofocus, Modal } from "../../../components/Modal";
import { Tip } from "../../../components/Tip";
import { useAction } from "../../../components/useAction";
import { useLastValue } from "../../../state/lastValue";
import {
  InteractFileSelectorFamily,
  interactFilePath,
  ListPresetInteractSelectorFamily,
  persistSelector,
  updateCardJson,
} from "./coreFiles";
import {
  chooseListOption,
  chooseRadio,
  currentValue,
  interactVariables,
  persistedValues,
  persistFilePath,
  resetAll,
  setChecked,
  setSlider,
  sliderNumber,
  type InteractVariable,
  type PersistFile,
} from "./interact";
import { PresetSelect } from "./DialogParts";
import "./settings.css";

type Change = (next: (file: PersistFile) => PersistFile) => void;

// 1, true and "0x1" are on; 0, a missing value and text that is no number are off.
const isOn = (value: unknown) => Boolean(Number(value));

type ControlProps = { variable: InteractVariable; value: unknown; disabled: boolean; change: Change };

function ListControl({ variable, value, disabled, change }: ControlProps) {
  const options = Array.isArray(variable.options) ? variable.options : [];
  return (
    <select
      className="core-settings__select"
      value={String(Number(value))}
      disabled={disabled}
      aria-label={variable.name}
      onChange={(event) => {
        const index = Number(event.target.value);
        change((file) => chooseListOption(file, variable, index));
      }}
    >
      {options.map((option, index) => (
        <option key={index} value={index}>
          {option.name}
        </option>
      ))}
    </select>
  );
}

function CheckControl({ variable, value, disabled, change }: ControlProps) {
  return (
    <input
      type="checkbox"
      className="core-settings__check"
      checked={isOn(value)}
      disabled={disabled}
      aria-label={variable.name}
      onChange={(event) => {
        const checked = event.target.checked;
        change((file) => setChecked(file, variable, checked));
      }}
    />
  );
}

// Follows the thumb while it moves; the card gets the value once it is let
// go (the element's own "change", which React's onChange does not wait for).
export function SliderControl({ variable, value, disabled, change }: ControlProps) {
  const number = sliderNumber(value);
  const [moving, setMoving] = useState<number | null>(null);
  const latest = useRef({ number, variable, change });
  useLayoutEffect(() => {
    latest.current = { number, variable, change };
  });
  // While a boundary above shows its fallback again, the table stays in the
  // page, hidden: React takes an effect's listener off, and puts the element's
  // value back to the last one drawn right after each input event. So the
  // value let go is the one the last input event brought, and the listener
  // lives as long as the element, set when it enters the page.
  const moved = useRef<number | null>(null);
  const listening = useRef<HTMLInputElement | null>(null);
  const input = useCallback((element: HTMLInputElement | null) => {
    if (!element || listening.current === element) return;
    listening.current = element;
    element.addEventListener("change", () => {
      const { number, variable, change } = latest.current;
      const next = moved.current ?? Number(element.value);
      moved.current = null;
      if (next !== number) change((file) => setSlider(file, variable, next));
    });
  }, []);
  // The thumb stays where it was let go until the written value is back.
  useEffect(() => setMoving(null), [number]);
  const shown = moving ?? number;
  return (
    <span className="core-settings__slider">
      <input
        ref={input}
        type="range"
        min={variable.graphical?.min ?? 0}
        max={variable.graphical?.max ?? 100}
        value={shown}
        disabled={disabled}
        aria-label={variable.name}
        onChange={(event) => {
          moved.current = Number(event.target.value);
          setMoving(moved.current);
        }}
      />
      <output className="core-settings__slider-value">{shown}</output>
    </span>
  );
}

function RadioControl({ variable, value, disabled, change, variables }: ControlProps & { variables: InteractVariable[] }) {
  return (
    <input
      type="radio"
      className="core-settings__radio"
      name={`core-settings-group-${String(variable.group)}`}
      checked={isOn(value)}
      disabled={disabled}
      aria-label={variable.name}
      onChange={() => change((file) => chooseRadio(file, variables, variable))}
    />
  );
}

function VariableControl(props: ControlProps & { variables: InteractVariable[] }) {
  switch (props.variable.type) {
    case "list":
      return <ListControl {...props} />;
    case "check":
      return <CheckControl {...props} />;
    case "slider_u32":
      return <SliderControl {...props} />;
    case "radio":
      return <RadioControl {...props} />;
    case "action":
    case "number_u32":
      return <span className="core-settings__none">—</span>;
    default:
      return <code className="core-settings__json">{JSON.stringify(props.variable)}</code>;
  }
}

function PersistMark({ persist }: { persist: boolean }) {
  const { t } = useTranslation("core_info");
  return (
    <span className={bemClass("core-settings", "persist", { off: !persist })}>
      {persist ? t("modal.persisted") : t("modal.not_persisted")}
    </span>
  );
}

type BodyProps = { coreId: string; preset: string | null; change: Change };

// Memoised with a steady `change`, and the last values shown while a change is
// read again: the table never hides behind its loader once drawn, which would
// also drop the slider's listener for that moment.
const Variables = memo(function Variables({ coreId, preset, change }: BodyProps) {
  const { t } = useTranslation("core_info");
  const definition = useLastValue(InteractFileSelectorFamily(interactFilePath(coreId, preset)));
  const persisted = persistedValues(useLastValue(persistSelector(coreId, preset)));
  const variables = interactVariables(definition);
  if (variables.length === 0) return <Tip>{t("modal.no_settings_found")}</Tip>;
  return (
    <table className="core-settings__table">
      <tbody>
        {variables.map((variable, index) => {
          const persist = variable.persist === true;
          return (
            <tr key={`${String(variable.id)}:${index}`} className="core-settings__row" data-variable={String(variable.id)} data-type={variable.type}>
              <th scope="row" className="core-settings__name">
                {variable.name}
              </th>
              <td className="core-settings__control">
                <VariableControl
                  variable={variable}
                  variables={variables}
                  value={currentValue(variable, persisted)}
                  disabled={!persist}
                  change={change}
                />
              </td>
              <td className="core-settings__mark">
                <PersistMark persist={persist} />
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
});

function Presets({ coreId, preset, onChange }: { coreId: string; preset: string | null; onChange: (preset: string | null) => void }) {
  const presets = useLastValue(ListPresetInteractSelectorFamily(coreId));
  return <PresetSelect presets={presets} preset={preset} onChange={onChange} />;
}

export function SettingsDialog({ coreId, onClose }: { coreId: string; onClose: () => void }) {
  const { t } = useTranslation("core_info");
  const store = useStore();
  const [preset, setPreset] = useState<string | null>(null);
  const { error, run } = useAction();
  const path = persistFilePath(coreId, preset);

  const change = useCallback<Change>(
    (next) => void run(() => updateCardJson(store, path, persistSelector(coreId, preset), next)),
    [run, store, path, coreId, preset],
  );
  const reset = () =>
    void run(async () => {
      if (!(await confirmOkCancel(t("modal.reset_all_confirm"), { title: t("modal.reset_all"), kind: "warning" }))) return;
      await updateCardJson(store, path, persistSelector(coreId, preset), resetAll);
    });

  return (
    <Modal className="core-settings">
      <div className="core-settings__head">
        <h2 className="modal__title">{t("settings")}</h2>
        <Suspense fallback={null}>
          <Presets coreId={coreId} preset={preset} onChange={setPreset} />
        </Suspense>
      </div>
      <div className="core-settings__body">
        <ErrorBoundary>
          <Suspense fallback={<Loader />}>
            <Variables coreId={coreId} preset={preset} change={change} />
          </Suspense>
        </ErrorBoundary>
      </div>
      {error && (
        <div className="core-settings__error" role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
      <div className="modal__buttons">
        <button type="button" className="button--danger core-settings__reset" onClick={reset}>
          {t("modal.reset_all")}
        </button>
        <button type="button" className="button--primary core-settings__close" onClick={onClose} ref={markAutofocus}>
          {t("modal.close")}
        </button>
      </div>
    </Modal>
  );
}
