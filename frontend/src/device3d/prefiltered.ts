// The room's light as the physical materials read it, prefiltered when the
// assets are built (scripts/device-assets/prefilter.ts): a cube of six faces
// with one level per roughness, 256 texels a side at the sharpest.
import {
  CompressedCubeTexture,
  FileLoader,
  HalfFloatType,
  LinearFilter,
  LinearMipmapLinearFilter,
  LinearSRGBColorSpace,
  Loader,
  RGBAFormat,
  type Texture,
} from "three";

export const PREFILTERED_MAGIC = "PMRM";
export const PREFILTERED_SIZE = 256;
// Down to 8 texels a side, as three's own filtering stops.
export const PREFILTERED_LEVELS = 6;

interface Mip {
  data: Uint16Array;
  width: number;
  height: number;
}

export function parsePrefiltered(buffer: ArrayBuffer): Texture {
  const view = new DataView(buffer);
  const magic = new TextDecoder().decode(new Uint8Array(buffer, 0, 4));
  if (buffer.byteLength < 12 || magic !== PREFILTERED_MAGIC) throw new Error("not a prefiltered environment");
  const size = view.getUint32(4, true);
  const levels = view.getUint32(8, true);
  const faces = Array.from({ length: 6 }, () => ({ width: size, height: size, mipmaps: [] as Mip[] }));
  let offset = 12;
  for (let level = 0; level < levels; level++) {
    const side = size >> level;
    for (const face of faces) {
      const count = side * side * 4;
      if (offset + count * 2 > buffer.byteLength) throw new Error("the prefiltered environment ends early");
      face.mipmaps.push({ data: new Uint16Array(buffer, offset, count), width: side, height: side });
      offset += count * 2;
    }
  }
  // Uncompressed levels: a "compressed" cube is the one kind whose every level, the first too, is given.
  const texture = new CompressedCubeTexture(faces as never, RGBAFormat as never, HalfFloatType);
  // Its levels hold the roughnesses, as the renderer's own prefiltered cubes do.
  texture.isPMREMTexture = true;
  texture.colorSpace = LinearSRGBColorSpace;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.magFilter = LinearFilter;
  texture.needsUpdate = true;
  return texture;
}

export class PrefilteredEnvironmentLoader extends Loader<Texture> {
  load(url: string, onLoad: (texture: Texture) => void, onProgress?: (event: ProgressEvent) => void, onError?: (error: unknown) => void) {
    const files = new FileLoader(this.manager);
    files.setResponseType("arraybuffer");
    files.load(
      url,
      (buffer) => {
        try {
          onLoad(parsePrefiltered(buffer as ArrayBuffer));
        } catch (error) {
          onError?.(error);
        }
      },
      onProgress,
      onError,
    );
  }
}
