// Pictures for the handheld's screen, as textures that the model can ready
// before its first frame.
import { DataTexture, type Texture } from "three";

// WebGL uploads a bitmap as it was decoded, ignoring the flip that turns an
// image element's top row into the texture's top: a picture for a screen is
// decoded flipped instead.
export function decodeScreenPicture(file: Blob): Promise<ImageBitmap> {
  return createImageBitmap(file, { imageOrientation: "flipY" });
}

// A texture that samples as the screen's pictures will, to ready their
// material before a picture is read: a software renderer compiles a shader
// again for a texture of another kind (filters, mipmaps, sides that are not
// powers of two, as the device's screens are).
export function standInTexture(like: (texture: Texture) => void): Texture {
  const side = 3;
  const texture = new DataTexture(new Uint8Array(side * side * 4), side, side);
  like(texture);
  texture.needsUpdate = true;
  return texture;
}
