import { BufferGeometry, Float32BufferAttribute, InterleavedBuffer, InterleavedBufferAttribute } from "three";
import { describe, expect, test } from "vitest";
import { boxProjectedUvs } from "./geometry";

function triangles(...corners: number[][][]): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute(corners.flat(2), 3));
  return geometry;
}

describe("box-projected texture coordinates", () => {
  // Box from (0,0,0) to (4,2,8): the smallest extent s is 2.
  const geometry = triangles(
    [[0, 2, 0], [0, 2, 8], [4, 2, 0]], // faces y
    [[4, 0, 0], [4, 2, 0], [4, 0, 8]], // faces x
    [[0, 0, 8], [4, 0, 8], [0, 2, 8]], // faces z
    [[0, 0, 0], [1, 1, 0], [0, 0, 1]], // normal along (1, -1, 0): a tie
  );
  boxProjectedUvs(geometry);
  const uv = Array.from(geometry.getAttribute("uv").array);

  test.each([
    ["y: u from x, v from -z", 0, [0.5, 0.5, 0.5, -3.5, 2.5, 0.5]],
    ["x: u from z, v from y", 1, [0.5, 0.5, 0.5, 1.5, 4.5, 0.5]],
    ["z: u from x, v from y", 2, [0.5, 0.5, 2.5, 0.5, 0.5, 1.5]],
    ["a tie keeps none", 3, [0, 0, 0, 0, 0, 0]],
  ])("%s", (_, triangle, expected) => {
    expect(uv.slice(triangle * 6, triangle * 6 + 6)).toEqual(expected);
  });

  test("positions interleaved with other data give the same coordinates", () => {
    const flat = Array.from(geometry.getAttribute("position").array);
    // Each vertex: x, y, z and one more number.
    const buffer = new InterleavedBuffer(
      new Float32Array(flat.flatMap((value, i) => (i % 3 === 2 ? [value, 9] : [value]))),
      4,
    );
    const interleaved = new BufferGeometry();
    interleaved.setAttribute("position", new InterleavedBufferAttribute(buffer, 3, 0));
    boxProjectedUvs(interleaved);
    expect(Array.from(interleaved.getAttribute("uv").array)).toEqual(uv);
  });

  test("a part without vertices has no bounding box", () => {
    expect(() => boxProjectedUvs(triangles())).toThrow("No bounding box for geom");
  });
});
