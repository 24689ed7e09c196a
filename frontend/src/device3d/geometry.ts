// Readies a loaded STL part for drawing: texture coordinates projected from
// the box around it (so noise maps have something to follow) and smooth
// normals across gentle curves, sharp ones across edges.
import { Float32BufferAttribute, Vector3, type BufferGeometry } from "three";
import { toCreasedNormals } from "three/addons/utils/BufferGeometryUtils.js";

const CREASE_ANGLE = Math.PI / 5;

// For each triangle of a triangle list: project on the plane its normal
// faces most; a triangle without one clear largest component keeps (0, 0).
export function boxProjectedUvs(geometry: BufferGeometry): void {
  geometry.computeBoundingBox();
  const box = geometry.boundingBox;
  if (!box || box.isEmpty()) throw new Error("No bounding box for geom");
  const extent = box.getSize(new Vector3());
  const s = Math.min(extent.x, extent.y, extent.z);
  const position = geometry.getAttribute("position");
  const uv = new Float32Array(position.count * 2);
  const [a, b, c] = [new Vector3(), new Vector3(), new Vector3()];
  const normal = new Vector3();
  for (let i = 0; i + 2 < position.count; i += 3) {
    a.fromBufferAttribute(position, i);
    b.fromBufferAttribute(position, i + 1);
    c.fromBufferAttribute(position, i + 2);
    normal.subVectors(c, b).cross(a.clone().sub(b));
    const [nx, ny, nz] = [Math.abs(normal.x), Math.abs(normal.y), Math.abs(normal.z)];
    let project: ((p: Vector3) => [number, number]) | null = null;
    if (ny > nx && ny > nz) project = (p) => [(p.x + s / 2) / s, (s / 2 - p.z) / s];
    else if (nx > ny && nx > nz) project = (p) => [(p.z + s / 2) / s, (p.y + s / 2) / s];
    else if (nz > nx && nz > ny) project = (p) => [(p.x + s / 2) / s, (p.y + s / 2) / s];
    if (!project) continue;
    [a, b, c].forEach((p, k) => uv.set(project(p), (i + k) * 2));
  }
  geometry.setAttribute("uv", new Float32BufferAttribute(uv, 2));
}

const prepared = new WeakMap<BufferGeometry, BufferGeometry>();

// Loaded parts are shared by every model on screen, so each is readied once.
export function prepareStlPart(geometry: BufferGeometry): BufferGeometry {
  const known = prepared.get(geometry);
  if (known) return known;
  boxProjectedUvs(geometry);
  const ready = toCreasedNormals(geometry, CREASE_ANGLE);
  prepared.set(geometry, ready);
  return ready;
}
