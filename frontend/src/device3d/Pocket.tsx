// The drawing surface with one handheld in it: camera, light, the model, its
// effects and its quality level, which follows the frame rate and is handed
// to the stored setting on every change.
import { useEnvironment } from "@react-three/drei";
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { Suspense, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { preloadDevice } from "./assets";
import { Body, type Move } from "./Body";
import { PerfLevelContext, QualityContext } from "./context";
import { DeviceEnvironment, ENVIRONMENT_URL } from "./DeviceEnvironment";
import { Lights } from "./Lights";
import { PostEffects } from "./PostEffects";
import { FrameRateMonitor, QualityLevels, type Trend } from "./quality";
import { useScaledDpr } from "./useScaledDpr";

export interface PocketProps {
  move?: Move;
  screenMaterial?: ReactNode;
  children?: ReactNode;
  // Off only where a fixed level is measured.
  followFrameRate?: boolean;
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

// Draws nothing until every shader of the scene is compiled: compiling off
// the main thread keeps the page responsive, and a software renderer compiles
// them side by side instead of one by one inside the first frame.
function CompileFirst() {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const setFrameloop = useThree((state) => state.setFrameloop);
  useEffect(() => {
    let current = true;
    void gl.compileAsync(scene, camera).then(() => current && setFrameloop("always"));
    return () => {
      current = false;
    };
  }, [gl, scene, camera, setFrameloop]);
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
  useEnvironment.preload({ files: ENVIRONMENT_URL });
}

export function Pocket({ move = "none", screenMaterial, children, followFrameRate = true }: PocketProps) {
  preloadOnce();
  const { initialLevel, onLevelChange } = useContext(PerfLevelContext);
  const [levels] = useState(() => new QualityLevels(initialLevel));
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
      <Surface startLevel={levels.startLevel}>
        <Suspense fallback={null}>
          {/* Inside the suspense, so it measures only once the model is drawn. */}
          {followFrameRate && <QualityMonitor onTrend={onTrend} />}
          <DeviceEnvironment />
          <Lights />
          <Body move={move} screenMaterial={screenMaterial} />
          <PostEffects />
          {children}
          <CompileFirst />
        </Suspense>
      </Surface>
    </QualityContext.Provider>
  );
}
