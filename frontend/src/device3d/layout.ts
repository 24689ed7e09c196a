// Where each piece of the handheld sits, in model units and radians. The page
// places the meshes with it and the asset generator shapes each mesh in its
// piece's own frame with it, so both always agree.
import { Euler, Matrix4, Quaternion, Vector3 } from "three";

export type Vec3 = readonly [number, number, number];

export interface Placement {
  position: Vec3;
  rotation: Vec3;
  scale: Vec3;
}

const PI = Math.PI;
const NO_TURN: Vec3 = [0, 0, 0];
const UNIT: Vec3 = [1, 1, 1];

export const STL_SCALE = 0.2;
const STL: Vec3 = [STL_SCALE, STL_SCALE, STL_SCALE];

function place(position: Vec3, rotation: Vec3 = NO_TURN, scale: Vec3 = UNIT): Placement {
  return { position, rotation, scale };
}

export const LAYOUT = {
  front: place([0, 0, 1.05], [0, PI, 0], STL),
  back: place([0, 0, -1.66], NO_TURN, STL),
  board: place([0, -0.1, -0.4], [PI / 2, 0, 0], [6, 6, 6]),
  // Dark blocks inside a clear shell: the two top corners and the battery.
  insides: [
    { size: [3.5, 5, 2] as Vec3, position: [6.6, 11.5, 0] as Vec3 },
    { size: [3.5, 5, 2] as Vec3, position: [-6.6, 11.5, 0] as Vec3 },
    { size: [14, 9, 2] as Vec3, position: [0, -6.5, -2] as Vec3 },
  ],
  insideRadius: 0.5,
  faceButtonGroup: place([4.9, -5.2, 0.8], [PI / 2, PI / 4, 0]),
  faceButtons: [
    place([1.25, 0, 1.25], [-PI / 2, 0, 0], STL),
    place([-1.25, 0, 1.25], [-PI / 2, 0, 0], STL),
    place([-1.25, 0, -1.25], [-PI / 2, 0, 0], STL),
    place([1.25, 0, -1.25], [-PI / 2, 0, 0], STL),
  ],
  smallButtonGroup: place([0, -11.9, 0.6], [PI / 2, PI / 4, 0]),
  smallButtons: [place([1.25, 0, 1.25]), place([0, 0, 0]), place([-1.25, 0, -1.25])],
  smallButton: { radius: 0.5, height: 1.5, sides: 12 },
  dpadGroup: place([-4.9, -5.2, 1], [PI / 2, 0, 0]),
  dpad: place([0, 0, 0], [-PI / 2, 0, 0], STL),
  shoulders: [
    place([-7.3, 2.8, -2.6], [-PI / 2, 0, 0], [STL_SCALE, -STL_SCALE, STL_SCALE]),
    place([7.3, 2.8, -2.6], [-PI / 2, 0, PI], STL),
  ],
  power: place([-8.3, 5.678, -0.07], [0, PI / 2, 0], STL),
  volume: place([-8.35, 8.1, -0.07], [0, -PI / 2, 0], STL),
  glass: { size: [17.25, 15.95] as const, position: [0, 6.8, 1.1] as Vec3 },
  screen: { size: [13.91304347826087, 12.173913043478262] as const, position: [0, 7, 1.2] as Vec3 },
  // In the front shell's own units.
  logoRecess: { size: [22, 9, 0.5] as Vec3, radius: 1, position: [0, -48, 0] as Vec3 },
} as const;

// How far pressed pieces travel, and where the shoulder buttons rest.
export const TRAVEL = {
  faceButton: -0.5,
  smallButton: -0.25,
  shoulderRest: 3.25,
  shoulderPressed: 2.8,
  dpadTarget: 6,
} as const;

export function placementMatrix(...chain: Placement[]): Matrix4 {
  const result = new Matrix4();
  for (const { position, rotation, scale } of chain) {
    const local = new Matrix4().compose(
      new Vector3(...position),
      new Quaternion().setFromEuler(new Euler(...rotation)),
      new Vector3(...scale),
    );
    result.multiply(local);
  }
  return result;
}
