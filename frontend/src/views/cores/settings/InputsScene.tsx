// The handheld with a line and a label for each mapped button; the user may
// turn it around (at a fixed distance, no panning). Its own chunk: it brings
// the 3D helpers with it.
import { Line, OrbitControls } from "@react-three/drei";
import { useFrame } from "@react-three/fiber";
import { useRef, type ReactNode, type RefObject } from "react";
import { Vector3, type Group } from "three";
import { Device } from "../../../components/Device";
import type { ButtonLabel } from "./inputs";

// The model's own starting tilt, so the lines meet its buttons.
const MODEL_TILT = [0, 0, -0.2] as const;
const DISTANCE = 42;

const TONES = { dark: { line: "#000000", text: "#ffffff" }, light: { line: "#ffffff", text: "#000000" } };

type Labels = RefObject<(HTMLSpanElement | null)[]>;

// Puts each label (page elements over the drawing) at its line's end as
// the camera turns: labels stay sharp text, in the page's own font.
function LabelPlacer({ ends, labels }: { ends: ButtonLabel["end"][]; labels: Labels }) {
  const group = useRef<Group>(null);
  const point = useRef(new Vector3()).current;
  useFrame(({ camera, size }) => {
    if (!group.current) return;
    ends.forEach((end, i) => {
      const label = labels.current[i];
      if (!label) return;
      group.current!.localToWorld(point.set(...end)).project(camera);
      const x = ((point.x + 1) / 2) * size.width;
      const y = ((1 - point.y) / 2) * size.height;
      label.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) translate(-50%, -50%)`;
      label.style.visibility = point.z < 1 ? "visible" : "hidden";
    });
  });
  return <group ref={group} />;
}

type Props = { labels: ButtonLabel[]; tone: "dark" | "light"; screen: ReactNode };

export default function InputsScene({ labels, tone, screen }: Props) {
  const colours = TONES[tone];
  const elements = useRef<(HTMLSpanElement | null)[]>([]);
  return (
    <div className="core-inputs__scene">
      <Device className="core-inputs__device" colours="card" move="none" screenMaterial={screen}>
        <OrbitControls makeDefault enablePan={false} enableZoom={false} minDistance={DISTANCE} maxDistance={DISTANCE} />
        <group rotation={MODEL_TILT}>
          {labels.map(({ key, start, end }) => (
            <Line key={key} points={[start, end]} color={colours.line} lineWidth={2} />
          ))}
          <LabelPlacer ends={labels.map(({ end }) => end)} labels={elements} />
        </group>
      </Device>
      <div className="core-inputs__labels">
        {labels.map(({ key, name }, i) => (
          <span
            key={key}
            ref={(element) => {
              elements.current[i] = element;
            }}
            className="core-inputs__label"
            data-button={key}
            style={{ background: colours.line, color: colours.text }}
          >
            {name}
          </span>
        ))}
      </div>
    </div>
  );
}
