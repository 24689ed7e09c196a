// The drawing surface with one handheld in it: camera, light, the model, its
// effects and its quality level, which follows the frame rate and is handed
// to the stored setting on every change.
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { Suspense, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { Mesh, type Material } from "three";
import { preloadDevice } from "./assets";
import { Body, type Move } from "./Body";
import {
  LaterMaterialsContext,
  PerfLevelContext,
  QualityContext,
  SCREEN_NAME,
  SoftwareRendererContext,
} from "./context";
import { DeviceEnvironment, preloadEnvironment } from "./DeviceEnvironment";
import { Lights } from "./Lights";
import { PostEffects } from "./PostEffects";
import { FrameRateMonitor, QualityLevels, type Trend } from "./quality";
import { useScaledDpr } from "./useScaledDpr";
import { warmUp } from "./warmUp";

export interface PocketProps {
  move?: Move;
  screenMaterial?: ReactNode;
  children?: ReactNode;
  // Off only where a fixed level is measured.
  followFrameRate?: boolean;
  // Once, after the first frame is drawn.
  onFirstFrame?: () => void;
}

function QualityMonitor({ onTrend }: { onTrend: (trend: Trend) => boolean }) {
  const [monitor] = useState(() => new FrameRateMonitor());
  useFrame(() => {
    const trend = monitor.frame(performance.now());
    if (trend && onTrend(trend)) monitor.restart(performance.now());
  });
  // A hidden page draws nothing; judging starts afresh once it is back.
  useEffect(() => {
    const onVisibility = () => monitor.restart(performance.now());
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [monitor]);
  return null;
}

// Draws nothing until every program of the scene, and of the materials its
// screen will take on, is compiled and drawn once (warmUp).
function WarmUpFirst({ later }: { later: ReadonlySet<Material> }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const setFrameloop = useThree((state) => state.setFrameloop);
  useEffect(() => {
    const stop = new AbortController();
    const screen = scene.getObjectByName(SCREEN_NAME);
    const standIn = screen instanceof Mesh ? screen : null;
    // Rejected only when the model went away first.
    warmUp(gl, scene, camera, { later: [...later], standIn, signal: stop.signal }).then(
      () => setFrameloop("always"),
      () => undefined,
    );
    return () => stop.abort();
  }, [gl, scene, camera, setFrameloop, later]);
  return null;
}

function FirstFrame({ onFirstFrame }: { onFirstFrame: () => void }) {
  const drawn = useRef(false);
  useFrame(() => {
    if (drawn.current) return;
    drawn.current = true;
    // Called before the frame is drawn; the next task comes after it.
    setTimeout(onFirstFrame);
  });
  return null;
}

// Multisampling costs as much as a level on slow renderers but is fixed when
// the surface is made: a model that starts at level 2 or more has it, and
// keeps it, so a change of level never makes the surface (and the turn of
// the model) start again; the next start begins at the stored level.
const ANTIALIAS_FROM = 2;

function Surface({ startLevel, children }: { startLevel: number; children: ReactNode }) {
  return (
    <Canvas
      gl={{ antialias: startLevel >= ANTIALIAS_FROM }}
      // The surface is made once its box is measured; measured at once instead
      // of 50 ms later, the first frame comes that much sooner.
      resize={{ debounce: 0 }}
      frameloop="never"
      shadows="percentage"
      flat
      dpr={useScaledDpr()}
      camera={{ fov: 50, position: [0, 0, 42] }}
      style={{ width: "100%", height: "100%" }}
    >
      {children}
    </Canvas>
  );
}

let preloaded = false;
function preloadOnce(): void {
  if (preloaded) return;
  preloaded = true;
  preloadDevice();
  preloadEnvironment();
}

export function Pocket({ move = "none", screenMaterial, children, followFrameRate = true, onFirstFrame }: PocketProps) {
  preloadOnce();
  const { initialLevel, onLevelChange, software = false } = useContext(PerfLevelContext);
  const [levels] = useState(() => new QualityLevels(initialLevel, !software));
  const [later] = useState(() => new Set<Material>());
  const [level, setLevel] = useState(levels.level);
  const onTrend = useCallback(
    (trend: Trend) => {
      const next = levels.apply(trend);
      if (next === null) return false;
      setLevel(next);
      onLevelChange(next);
      return true;
    },
    [levels, onLevelChange],
  );
  return (
    <QualityContext.Provider value={level}>
      <SoftwareRendererContext.Provider value={software}>
        <LaterMaterialsContext.Provider value={later}>
          <Surface startLevel={levels.startLevel}>
            <Suspense fallback={null}>
              {/* Inside the suspense, so it measures only once the model is drawn. */}
              {followFrameRate && <QualityMonitor onTrend={onTrend} />}
              <DeviceEnvironment />
              <Lights />
              <Body move={move} screenMaterial={screenMaterial} />
              <PostEffects />
              {children}
              <WarmUpFirst later={later} />
              {onFirstFrame && <FirstFrame onFirstFrame={onFirstFrame} />}
            </Suspense>
          </Surface>
        </LaterMaterialsContext.Provider>
      </SoftwareRendererContext.Provider>
    </QualityContext.Provider>
  );
}
