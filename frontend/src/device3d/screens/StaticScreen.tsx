// Animated static: black-and-white snow, or the four-tone green of the
// original handheld's screen.
import { useFrame } from "@react-three/fiber";
import { useMemo, useRef } from "react";
import { Vector2 } from "three";

export type StaticMode = "BLACK_AND_WHITE" | "GAMEBOY";

const VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

const RANDOM = /* glsl */ `
uniform vec2 u_resolution;
uniform float u_time;
varying vec2 vUv;
float random(vec2 p) {
  return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453123);
}`;

export const FRAGMENT: Record<StaticMode, string> = {
  BLACK_AND_WHITE: /* glsl */ `${RANDOM}
void main() {
  vec2 st = vUv * u_resolution * 0.5;
  float r = random(floor(st) * sin(u_time));
  gl_FragColor = vec4(vec3(step(0.5, r)), 1.0);
}`,
  // floor(r * 3.0): only the first three tones ever show.
  GAMEBOY: /* glsl */ `${RANDOM}
void main() {
  vec2 st = vUv * u_resolution * 0.1;
  float r = random(floor(st) * sin(u_time * u_time));
  int tone = int(floor(r * 3.0));
  vec3 colour = vec3(0.004, 0.271, 0.075);
  if (tone == 0) colour = vec3(0.529, 0.808, 0.922);
  else if (tone == 1) colour = vec3(0.122, 0.682, 0.376);
  else if (tone == 2) colour = vec3(0.051, 0.478, 0.184);
  gl_FragColor = vec4(colour, 1.0);
}`,
};

export const FRAMES_PER_CHANGE = 5;

export function StaticScreen({ mode = "BLACK_AND_WHITE" }: { mode?: StaticMode }) {
  const frames = useRef(0);
  const uniforms = useMemo(() => ({ u_resolution: { value: new Vector2(160, 144) }, u_time: { value: 0.01 } }), []);
  useFrame(({ clock }) => {
    frames.current++;
    if (frames.current < FRAMES_PER_CHANGE) return;
    frames.current = 0;
    uniforms.u_time.value = clock.getElapsedTime();
  });
  return (
    <shaderMaterial
      key={mode}
      uniforms={uniforms}
      vertexShader={VERTEX}
      fragmentShader={FRAGMENT[mode]}
    />
  );
}
