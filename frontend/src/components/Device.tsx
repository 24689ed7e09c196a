// The 3D handheld as the screens show it: its own chunk, loaded with the
// first screen that shows it, its quality level kept in the "perf_level"
// setting and, where asked, the card's colours.
import { atom, useAtomValue, useSetAtom } from "jotai";
import { lazy, Suspense, useCallback, useMemo, useState, type ReactNode } from "react";
import { CardColours, RandomColours } from "../device3d/ColourProviders";
import { PerfLevelContext } from "../device3d/context";
import type { PocketProps } from "../device3d/Pocket";
import { startLevel } from "../device3d/quality";
import { RendersInSoftwareSelector } from "../state/readers";
import { configColour, TessaryConfigSelector } from "../state/config";
import { perfLevelSetting } from "../state/localSettings";
import { ErrorBoundary } from "./errors/ErrorBoundary";

const Pocket = lazy(() => import("../device3d/Pocket").then((module) => ({ default: module.Pocket })));

// Where a model starts and whether software draws it; a settings file that
// cannot be read counts as no stored level.
const modelStartAtom = atom(async (get) => {
  const [stored, software] = await Promise.all([
    Promise.resolve(get(perfLevelSetting)).catch(() => null),
    get(RendersInSoftwareSelector),
  ]);
  return { level: startLevel(stored, software), software };
});

function SettingsPerfLevel({ children }: { children: ReactNode }) {
  const start = useAtomValue(modelStartAtom);
  const store = useSetAtom(perfLevelSetting);
  // The level the model starts at; its own changes are stored, not fed back.
  const [{ level: initialLevel, software }] = useState(start);
  const value = useMemo(
    () => ({ initialLevel, software, onLevelChange: (level: number) => void store(level).catch(() => undefined) }),
    [initialLevel, software, store],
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

// A failure inside the model replaces only the model. The box is marked
// "drawn" once the model's first frame is.
export function Device({ colours, className, ...pocket }: DeviceProps) {
  const [drawn, setDrawn] = useState(false);
  const onFirstFrame = useCallback(() => setDrawn(true), []);
  const model = <Pocket {...pocket} onFirstFrame={onFirstFrame} />;
  return (
    <div className={`${className ?? "device"} device-box`} data-drawn={drawn || undefined}>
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
