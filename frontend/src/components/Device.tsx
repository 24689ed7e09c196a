// The 3D handheld as the screens show it: its own chunk, loaded with the
// first screen that shows it, its quality level kept in the "perf_level"
// setting and, where asked, the card's colours.
import { atom, useAtomValue, useSetAtom } from "jotai";
import { lazy, Suspense, useMemo, useState, type ReactNode } from "react";
import { CardColours, RandomColours } from "../device3d/ColourProviders";
import { PerfLevelContext } from "../device3d/context";
import type { PocketProps } from "../device3d/Pocket";
import { DEFAULT_LEVEL } from "../device3d/quality";
import { configColour, TessaryConfigSelector } from "../state/config";
import { perfLevelSetting } from "../state/localSettings";
import { ErrorBoundary } from "./errors/ErrorBoundary";

const Pocket = lazy(() => import("../device3d/Pocket").then((module) => ({ default: module.Pocket })));

// A settings file that cannot be read leaves the model at its default level.
const storedPerfLevelAtom = atom(async (get) => {
  try {
    return await get(perfLevelSetting);
  } catch {
    return DEFAULT_LEVEL;
  }
});

function SettingsPerfLevel({ children }: { children: ReactNode }) {
  const stored = useAtomValue(storedPerfLevelAtom);
  const store = useSetAtom(perfLevelSetting);
  // The level the model starts at; its own changes are stored, not fed back.
  const [initialLevel] = useState(stored);
  const value = useMemo(
    () => ({ initialLevel, onLevelChange: (level: number) => void store(level).catch(() => undefined) }),
    [initialLevel, store],
  );
  return <PerfLevelContext.Provider value={value}>{children}</PerfLevelContext.Provider>;
}

function CardConfigColours({ children }: { children: ReactNode }) {
  const config = useAtomValue(TessaryConfigSelector);
  return (
    <CardColours colour={configColour(config)} buttonColour={config.button_colour}>
      {children}
    </CardColours>
  );
}

type DeviceProps = PocketProps & {
  // "card": the card configuration's colours; "random": a new pair every 15 s.
  colours: "card" | "random";
  className?: string;
};

export const RANDOM_COLOUR_INTERVAL = 15000;

// A failure inside the model replaces only the model.
export function Device({ colours, className, ...pocket }: DeviceProps) {
  const model = <Pocket {...pocket} />;
  return (
    <div className={className ?? "device"}>
      <ErrorBoundary>
        <Suspense fallback={null}>
          <SettingsPerfLevel>
            {colours === "card" ? (
              <CardConfigColours>{model}</CardConfigColours>
            ) : (
              <RandomColours interval={RANDOM_COLOUR_INTERVAL}>{model}</RandomColours>
            )}
          </SettingsPerfLevel>
        </Suspense>
      </ErrorBoundary>
    </div>
  );
}
