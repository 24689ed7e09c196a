// Readies a loaded STL part for drawing: texture coordinates projected from
// the box around it (so noise maps have something to follow) and smooth
// normals across gentle curves, sharp ones across edges.
import {
  BufferAttribute,
  Float32BufferAttribute,
  Vector3,
  type BufferGeometry,
  type InterleavedBufferAttribute,
} from "three";
import { toCreasedNormals } from "three/addons/utils/BufferGeometryUtils.js";

const CREASE_ANGLE = Math.PI / 5;

// The positions as one flat array of x, y, z, read in place where they are one.
function plainPositions(position: BufferAttribute | InterleavedBufferAttribute): ArrayLike<number> {
  if (position instanceof BufferAttribute && position.itemSize === 3 && !position.normalized) return position.array;
  const flat = new Float64Array(position.count * 3);
  for (let i = 0; i < position.count; i++) {
    flat[i * 3] = position.getX(i);
    flat[i * 3 + 1] = position.getY(i);
    flat[i * 3 + 2] = position.getZ(i);
  }
  return flat;
}

// For each triangle of a triangle list: project on the plane its normal
// faces most; a triangle without one clear largest component keeps (0, 0).
// Plain numbers throughout: this runs once per page, before the model's
// first frame, while the script engine still interprets it.
export function boxProjectedUvs(geometry: BufferGeometry): void {
  geometry.computeBoundingBox();
  const box = geometry.boundingBox;
  if (!box || box.isEmpty()) throw new Error("No bounding box for geom");
  const extent = box.getSize(new Vector3());
  const s = Math.min(extent.x, extent.y, extent.z);
  const half = s / 2;
  const position = geometry.getAttribute("position");
  const count = position.count;
  const xyz = plainPositions(position);
  const uv = new Float32Array(count * 2);
  for (let i = 0; i + 2 < count; i += 3) {
    const a = i * 3;
    // (c - b) x (a - b)
    const ux = xyz[a + 6] - xyz[a + 3], uy = xyz[a + 7] - xyz[a + 4], uz = xyz[a + 8] - xyz[a + 5];
    const vx = xyz[a] - xyz[a + 3], vy = xyz[a + 1] - xyz[a + 4], vz = xyz[a + 2] - xyz[a + 5];
    const nx = Math.abs(uy * vz - uz * vy);
    const ny = Math.abs(uz * vx - ux * vz);
    const nz = Math.abs(ux * vy - uy * vx);
    // Which coordinates give u and v, and whether v runs against its axis.
    let u = 0;
    let v = 1;
    let flip = false;
    if (ny > nx && ny > nz) {
      v = 2;
      flip = true;
    } else if (nx > ny && nx > nz) {
      u = 2;
    } else if (!(nz > nx && nz > ny)) {
      continue;
    }
    for (let k = 0; k < 3; k++) {
      const corner = a + k * 3;
      uv[(i + k) * 2] = (xyz[corner + u] + half) / s;
      uv[(i + k) * 2 + 1] = flip ? (half - xyz[corner + v]) / s : (xyz[corner + v] + half) / s;
    }
  }
  geometry.setAttribute("uv", new Float32BufferAttribute(uv, 2));
}

export function prepareStlPart(geometry: BufferGeometry): BufferGeometry {
  boxProjectedUvs(geometry);
  return toCreasedNormals(geometry, CREASE_ANGLE);
}
