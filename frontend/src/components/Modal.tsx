import { Suspense, useEffect, useRef, type ReactNode } from "react";
import { classes } from "./bem";
import { Loader } from "./Loader";

// A modal dialog element, open while it is shown. Escape does not close it:
// only its owner does, by no longer showing it.
export function Modal({ className, children }: { className?: string; children: ReactNode }) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal();
    return () => element?.close();
  }, []);
  return (
    <dialog ref={dialog} className={classes("modal", className)} onCancel={(event) => event.preventDefault()}>
      <Suspense fallback={<Loader />}>{children}</Suspense>
    </dialog>
  );
}

// The dialog, once shown, focuses the element marked so. React's own
// autoFocus focuses at mount, before the dialog opens, and marks nothing.
export const markAutofocus = (element: HTMLElement | null) => element?.setAttribute("autofocus", "");
