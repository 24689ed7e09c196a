import type { ReactNode } from "react";
import { bemClass } from "./bem";

export function Tip({ children, warning = false }: { children: ReactNode; warning?: boolean }) {
  return <div className={bemClass("tip", null, { warning })}>{children}</div>;
}
