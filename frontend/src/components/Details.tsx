import { startTransition, Suspense, useState, type KeyboardEvent, type ReactNode } from "react";
import { bemClass } from "./bem";
import { ChevronIcon } from "./icons";
import { Loader } from "./Loader";

type DetailsProps = {
  title: ReactNode;
  children: ReactNode;
  openByDefault?: boolean;
  sticky?: boolean;
  icon?: ReactNode;
};

// A collapsible section; its content (and whatever it reads) exists only while open.
export function Details({ title, children, openByDefault = false, sticky = false, icon }: DetailsProps) {
  const [open, setOpen] = useState(openByDefault);
  const toggle = () => startTransition(() => setOpen((was) => !was));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      toggle();
    }
  };
  return (
    <div className="details">
      <div
        className={bemClass("details", "title", { sticky })}
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={onKeyDown}
      >
        {icon && <span className="details__icon">{icon}</span>}
        <span className="details__title-text">{title}</span>
        <ChevronIcon up={open} />
      </div>
      {open && (
        <div className="details__content">
          <Suspense fallback={<Loader />}>{children}</Suspense>
        </div>
      )}
    </div>
  );
}
