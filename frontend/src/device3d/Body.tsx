// The handheld itself: shells, buttons, keys, the screen glass and the
// screen, moved by its motion and reacting to the pointer.
import { RoundedBox } from "@react-three/drei";
import { useFrame, type ThreeEvent } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState, type ReactNode, type Ref } from "react";
import { DoubleSide, type BufferGeometry, type Group, type Material, type Mesh, type Texture } from "three";
import { useBoard, useGlassMask, useStlParts } from "./assets";
import { finishOf } from "./colours";
import { GLASS_NAME, SCREEN_NAME, useDeviceColours, useQuality } from "./context";
import { LAYOUT, TRAVEL, type Placement } from "./layout";
import { deviceMaterials, disposeMaterials, type DeviceMaterials } from "./materials";
import { START_SPEED, turn, type Move } from "./motion";
import { noiseTexture } from "./noise";

export type { Move };

export interface BodyProps {
  move?: Move;
  screenMaterial?: ReactNode;
  jauntyAngle?: boolean;
  showScreen?: boolean;
  showFaceButtons?: boolean;
}

const EASE = 0.25; // share of the way to its target a piece moves each frame

function useMaterials(): DeviceMaterials {
  const { body, buttons } = useDeviceColours();
  const level = useQuality();
  const materials = useMemo(() => deviceMaterials(body, buttons, level, noiseTexture), [body, buttons, level]);
  useEffect(() => () => disposeMaterials(materials), [materials]);
  return materials;
}

interface Shadows {
  cast?: boolean;
  receive?: boolean;
}

type PointerHandler = (e: ThreeEvent<PointerEvent>) => void;

interface PartProps {
  placement: Placement;
  geometry: BufferGeometry;
  material: Material;
  shadows?: Shadows;
  ref?: Ref<Mesh>;
  onPointerOver?: PointerHandler;
  onPointerOut?: PointerHandler;
}

function Part({ placement, geometry, material, shadows = {}, ...rest }: PartProps) {
  return (
    <mesh
      position={placement.position}
      rotation={placement.rotation}
      scale={placement.scale}
      geometry={geometry}
      material={material}
      castShadow={shadows.cast ?? false}
      receiveShadow={shadows.receive ?? false}
      {...rest}
    />
  );
}

// Moves a mesh along its local y towards `pressed` while the pointer is over it.
function usePress(rest: number, pressed: number) {
  const ref = useRef<Mesh>(null);
  const target = useRef(rest);
  useFrame(() => {
    if (ref.current) ref.current.position.y += (target.current - ref.current.position.y) * EASE;
  });
  const onPointerOver: PointerHandler = (e) => {
    e.stopPropagation();
    target.current = pressed;
  };
  const onPointerOut = () => {
    target.current = rest;
  };
  return { ref, onPointerOver, onPointerOut };
}

function Pressable({ rest, pressed, ...part }: PartProps & { rest: number; pressed: number }) {
  return <Part {...part} {...usePress(rest, pressed)} />;
}

function SmallButton({ placement, material }: { placement: Placement; material: Material }) {
  const { radius, height, sides } = LAYOUT.smallButton;
  return (
    <mesh position={placement.position} material={material} castShadow receiveShadow {...usePress(0, TRAVEL.smallButton)}>
      <cylinderGeometry args={[radius, radius, height, sides]} />
    </mesh>
  );
}

function DPad({ geometry, material }: { geometry: BufferGeometry; material: Material }) {
  const tilt = useRef<Group>(null);
  const target = useRef({ x: 0, z: 0 });
  useFrame(() => {
    if (!tilt.current) return;
    tilt.current.rotation.x += (target.current.x - tilt.current.rotation.x) * EASE;
    tilt.current.rotation.z += (target.current.z - tilt.current.rotation.z) * EASE;
  });
  const onMove = (e: ThreeEvent<PointerEvent>) => {
    if (!e.uv) return;
    e.stopPropagation();
    const a = Math.atan2(e.uv.y - 0.5, e.uv.x - 0.5);
    target.current = { z: Math.cos(a - Math.PI) / 5, x: Math.sin(a) / 5 };
  };
  const onLeave = () => {
    target.current = { x: 0, z: 0 };
    tilt.current?.rotation.set(0, 0, 0);
  };
  const { dpadGroup, dpad } = LAYOUT;
  return (
    <group position={dpadGroup.position} rotation={dpadGroup.rotation}>
      <group ref={tilt}>
        <Part placement={dpad} geometry={geometry} material={material} shadows={{ cast: true, receive: true }} />
      </group>
      {/* Faces away from the viewer, so its v runs downwards and the tilt
          presses the side under the pointer. */}
      <mesh position={[0, 0.6, 0]} rotation={[Math.PI / 2, 0, 0]} onPointerMove={onMove} onPointerOut={onLeave}>
        <planeGeometry args={[TRAVEL.dpadTarget, TRAVEL.dpadTarget]} />
        <meshBasicMaterial visible={false} side={DoubleSide} />
      </mesh>
    </group>
  );
}

function Insides() {
  const board = useBoard();
  const { board: placement, insides, insideRadius } = LAYOUT;
  return (
    <>
      <primitive object={board} position={placement.position} rotation={placement.rotation} scale={placement.scale} />
      {insides.map(({ size, position }, i) => (
        <RoundedBox key={i} args={[...size]} radius={insideRadius} position={position}>
          <meshStandardMaterial color="black" roughness={0.8} />
        </RoundedBox>
      ))}
    </>
  );
}

function ScreenGlass({ white }: { white: boolean }) {
  const mask = useGlassMask();
  const { size, position } = LAYOUT.glass;
  return (
    <mesh name={GLASS_NAME} position={position}>
      <planeGeometry args={size} />
      <meshPhysicalMaterial
        ior={1.46}
        color={white ? "rgb(255,255,255)" : "black"}
        reflectivity={0.3}
        alphaMap={mask}
        alphaTest={0.5}
        clearcoat={1}
        clearcoatRoughness={0.55}
        envMapIntensity={0.1}
      />
    </mesh>
  );
}

// The glass's mask read at its centre only, where it is all glass: the green
// screen cut by it keeps every pixel and draws with the glass's own program,
// one program fewer for a software renderer to compile before the first frame.
function useWholeMask(): Texture {
  const mask = useGlassMask();
  const whole = useMemo(() => {
    const texture = mask.clone();
    texture.repeat.set(0, 0);
    texture.offset.set(0.5, 0.5);
    return texture;
  }, [mask]);
  useEffect(() => () => whole.dispose(), [whole]);
  return whole;
}

function GreenScreen() {
  const mask = useWholeMask();
  return (
    <meshPhysicalMaterial
      color="green"
      emissive="green"
      emissiveIntensity={10}
      clearcoat={1}
      clearcoatRoughness={0}
      envMapIntensity={0.01}
      alphaMap={mask}
      alphaTest={0.5}
    />
  );
}

function Screen({ material }: { material?: ReactNode }) {
  const { size, position } = LAYOUT.screen;
  return (
    <mesh name={SCREEN_NAME} position={position}>
      <planeGeometry args={size} />
      {material ?? <GreenScreen />}
    </mesh>
  );
}

export function Body({
  move = "none",
  screenMaterial,
  jauntyAngle = true,
  showScreen = true,
  showFaceButtons = true,
}: BodyProps) {
  const parts = useStlParts();
  const { body } = useDeviceColours();
  const level = useQuality();
  const materials = useMaterials();
  const group = useRef<Group>(null);
  const speed = useRef(START_SPEED);

  useFrame((_, delta) => {
    const model = group.current;
    if (!model) return;
    const next = turn(move, { angle: model.rotation.y, speed: speed.current }, delta);
    model.rotation.y = next.angle;
    speed.current = next.speed;
  });

  const finish = finishOf(body);
  const shell = { cast: level >= 2, receive: level >= 1 };
  const always = { cast: true, receive: true };
  const [leftShoulder, rightShoulder] = LAYOUT.shoulders;
  // The starting angle only: a later change of motion keeps the current angle.
  const [initialRotation] = useState(() => [0, move === "spin" ? 1 : 0, jauntyAngle ? -0.2 : 0] as const);

  return (
    <group ref={group} rotation={initialRotation}>
      <Part
        placement={LAYOUT.front}
        geometry={finish === "supreme" ? parts.front_logo : parts.front}
        material={materials.body}
        shadows={shell}
      />
      <Part placement={LAYOUT.back} geometry={parts.back} material={materials.body} shadows={shell} />
      {finish === "trans" && <Insides />}
      {showFaceButtons && (
        <>
          <group position={LAYOUT.faceButtonGroup.position} rotation={LAYOUT.faceButtonGroup.rotation}>
            {LAYOUT.faceButtons.map((placement, i) => (
              <Pressable
                key={i}
                placement={placement}
                geometry={i < 2 ? parts.convex_button : parts.concave_button}
                material={materials.buttons}
                shadows={always}
                rest={0}
                pressed={TRAVEL.faceButton}
              />
            ))}
          </group>
          <group position={LAYOUT.smallButtonGroup.position} rotation={LAYOUT.smallButtonGroup.rotation}>
            {LAYOUT.smallButtons.map((placement, i) => (
              <SmallButton key={i} placement={placement} material={materials.buttons} />
            ))}
          </group>
          <DPad geometry={parts.dpad} material={materials.buttons} />
        </>
      )}
      <Pressable
        placement={leftShoulder}
        geometry={parts.shoulder_button}
        material={materials.buttons}
        shadows={always}
        rest={TRAVEL.shoulderRest}
        pressed={TRAVEL.shoulderPressed}
      />
      <Pressable
        placement={rightShoulder}
        geometry={parts.shoulder_button}
        material={materials.buttons}
        rest={TRAVEL.shoulderRest}
        pressed={TRAVEL.shoulderPressed}
      />
      <Part placement={LAYOUT.power} geometry={parts.power_button} material={materials.power} />
      <Part
        placement={LAYOUT.volume}
        geometry={parts.volume_button}
        material={materials.buttons}
        shadows={{ receive: true }}
      />
      {showScreen && (
        <>
          <ScreenGlass white={body === "white"} />
          <Screen material={screenMaterial} />
        </>
      )}
    </group>
  );
}
