// The bar at the top of a view and the controls that sit in it.
import { startTransition, useEffect, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { bemClass, classes } from "./bem";
import { ArrowLeftIcon, CircleIcon, SearchIcon } from "./icons";

export function Controls({ children }: { children: ReactNode }) {
  return <div className="controls">{children}</div>;
}

// Enter and Space press a div that acts as a button.
function pressOnKey(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      action();
    }
  };
}

type ButtonProps = { children: ReactNode; onClick?: () => void; style?: CSSProperties; className?: string };

export function ControlsButton({ children, onClick, style, className }: ButtonProps) {
  const press = () => startTransition(() => onClick?.());
  return (
    <div
      className={classes("controls__button", className)}
      role="button"
      tabIndex={0}
      style={style}
      onClick={press}
      onKeyDown={pressOnKey(press)}
    >
      {children}
    </div>
  );
}

type CheckboxProps = {
  children: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  // A mode the very next click must find switched, as selection is: drawn at
  // once, where a transition could leave that click the old mode's handler.
  urgent?: boolean;
};

export function ControlsCheckbox({ children, checked, onChange, urgent = false }: CheckboxProps) {
  return (
    <label className={classes("controls__item", bemClass("controls", "checkbox", { checked }))}>
      <span className="controls__label">{children}</span>
      <input
        type="checkbox"
        className="controls__checkbox-input"
        checked={checked}
        onChange={(event) => {
          const next = event.target.checked;
          if (urgent) onChange(next);
          else startTransition(() => onChange(next));
        }}
      />
      <CircleIcon ticked={checked} />
    </label>
  );
}

type SelectProps<T extends string> = {
  children: ReactNode;
  options: readonly T[];
  selected: T;
  onChange: (value: T) => void;
  // "namespace:key.path": each option then shows the text at prefix + "." + value.
  textPrefix?: string;
};

export function ControlsSelect<T extends string>({ children, options, selected, onChange, textPrefix }: SelectProps<T>) {
  const { t } = useTranslation();
  return (
    <label className="controls__item controls__select">
      <span className="controls__label">{children}</span>
      <select
        value={selected}
        onChange={(event) => {
          const value = event.target.value as T;
          startTransition(() => onChange(value));
        }}
      >
        {options.map((option) => (
          <option key={option} value={option}>
            {textPrefix ? t(`${textPrefix}.${option}`) : option}
          </option>
        ))}
      </select>
    </label>
  );
}

type SearchProps = { value: string; placeholder?: string; onChange: (text: string) => void };

export function SearchBox({ value, placeholder, onChange }: SearchProps) {
  return (
    <label className="controls__item controls__search controls__item--search">
      <SearchIcon />
      <input
        type="search"
        className="controls__search-input"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

// Escape goes back too, unless a modal dialog is open above the page.
export function BackButton({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape" || document.querySelector(".modal")) return;
      onClick();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClick]);
  return (
    <div
      className="controls__item controls__button controls__button--back"
      role="button"
      tabIndex={0}
      onClick={onClick}
      onKeyDown={pressOnKey(onClick)}
    >
      <ArrowLeftIcon />
      {children}
    </div>
  );
}
