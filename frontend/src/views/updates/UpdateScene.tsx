// The small scene beside a running download: what is being fetched floats
// and turns, filling up from below as the file arrives.
import { Canvas, useFrame } from "@react-three/fiber";
import { useMemo, useRef, type ReactNode } from "react";
import { Color, Plane, Vector3, type Group } from "three";
import { DeviceEnvironment } from "../../device3d/DeviceEnvironment";
import { useScaledDpr } from "../../device3d/useScaledDpr";
import type { modelForFile } from "./updateRun";

type Model = ReturnType<typeof modelForFile>;

const EMPTY = new Color("#3a3f52");
const FULL = new Color("#4a5bd4");

type Look = { filled: boolean; planes: Plane[] };

// Two copies of a shape: the filled one cut above the progress, the empty one below it.
function Filled({ progress, height, children }: { progress: number; height: number; children: (look: Look) => ReactNode }) {
  const below = useMemo(() => new Plane(new Vector3(0, -1, 0), 0), []);
  const above = useMemo(() => new Plane(new Vector3(0, 1, 0), 0), []);
  const level = -height / 2 + height * Math.min(1, Math.max(0, progress));
  below.constant = level;
  above.constant = -level;
  return (
    <>
      {children({ filled: true, planes: [below] })}
      {children({ filled: false, planes: [above] })}
    </>
  );
}

function Surface({ filled, planes }: Look) {
  return <meshStandardMaterial color={filled ? FULL : EMPTY} metalness={0.3} roughness={0.35} clippingPlanes={planes} />;
}

function Chip(look: Look) {
  const pins = [-1.2, -0.6, 0, 0.6, 1.2];
  return (
    <group>
      <mesh>
        <boxGeometry args={[3, 3, 0.5]} />
        <Surface {...look} />
      </mesh>
      {pins.flatMap((offset) => [
        <mesh key={`l${offset}`} position={[-1.75, offset, 0]}>
          <boxGeometry args={[0.5, 0.2, 0.12]} />
          <Surface {...look} />
        </mesh>,
        <mesh key={`r${offset}`} position={[1.75, offset, 0]}>
          <boxGeometry args={[0.5, 0.2, 0.12]} />
          <Surface {...look} />
        </mesh>,
      ])}
    </group>
  );
}

function Disk(look: Look) {
  return (
    <mesh rotation={[Math.PI / 2, 0, 0]}>
      <cylinderGeometry args={[1.8, 1.8, 0.12, 48]} />
      <Surface {...look} />
    </mesh>
  );
}

function Arcade(look: Look) {
  return (
    <group>
      <mesh position={[0, -0.6, 0]}>
        <boxGeometry args={[2, 2.4, 1.6]} />
        <Surface {...look} />
      </mesh>
      <mesh position={[0, 1.1, -0.2]} rotation={[-0.25, 0, 0]}>
        <boxGeometry args={[2, 1.2, 1.2]} />
        <Surface {...look} />
      </mesh>
    </group>
  );
}

const SHAPES: Record<Model, { height: number; Shape: (look: Look) => ReactNode }> = {
  Chip: { height: 3, Shape: Chip },
  Disk: { height: 3.6, Shape: Disk },
  Arcade: { height: 3.6, Shape: Arcade },
};

function Floating({ model, progress }: { model: Model; progress: number }) {
  const group = useRef<Group>(null);
  useFrame(({ clock }) => {
    if (!group.current) return;
    const t = clock.getElapsedTime();
    group.current.rotation.y = Math.sin(t * 0.8) * 0.6;
    group.current.position.y = Math.sin(t * 1.4) * 0.25;
  });
  const { height, Shape } = SHAPES[model];
  return (
    <group ref={group}>
      <Filled progress={progress} height={height}>
        {(look) => <Shape {...look} />}
      </Filled>
    </group>
  );
}

export default function UpdateScene({ model, progress }: { model: Model; progress: number }) {
  const dpr = useScaledDpr();
  return (
    <Canvas
      className="update-scene"
      dpr={dpr}
      camera={{ fov: 10, position: [0, 0, 50] }}
      gl={{ localClippingEnabled: true, antialias: true }}
      data-model={model}
    >
      <DeviceEnvironment />
      <pointLight position={[10, 10, 10]} intensity={800} />
      <Floating model={model} progress={progress} />
    </Canvas>
  );
}
