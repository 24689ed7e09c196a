// Readies every program of a scene before its first frame, one at a time.
// A software renderer compiles a program twice, its GLSL when it is linked and
// its machine code at its first draw, both on the page's thread and each up to
// a few hundred milliseconds: compiled all at once they hold the page for
// seconds, so each step gets a task of its own and the page answers between
// them, and a model that goes away stops at the next step.
import { Mesh, type Camera, type Material, type Object3D, type Scene, type WebGLRenderer } from "three";

// The next task of the page's event loop: after input and drawing, unlike a
// promise's continuation, and without a timer's clamping.
export function nextTask(signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      if (signal.aborted) reject(signal.reason);
      else resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The next task after the page's next frame. A model mounted with its view
// (a later visit, its files at hand) would otherwise compile in the task
// right after, before that view's first frame, which then waits a program's
// draw (up to half a second). A hidden page draws no frame, so nothing is
// compiled until it is shown again.
export function afterNextFrame(signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    const onAbort = () => {
      cancelAnimationFrame(frame);
      reject(signal.reason);
    };
    const frame = requestAnimationFrame(() => {
      signal.removeEventListener("abort", onAbort);
      nextTask(signal).then(resolve, reject);
    });
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

// The drawn objects of the scene in groups of one material each, in scene order.
export function materialGroups(scene: Object3D): Object3D[][] {
  const groups = new Map<Material, Object3D[]>();
  scene.traverseVisible((object) => {
    if (!(object instanceof Mesh) || Array.isArray(object.material)) return;
    const material = object.material as Material;
    if (!material.visible) return;
    const group = groups.get(material);
    if (group) group.push(object);
    else groups.set(material, [object]);
  });
  return [...groups.values()];
}

export interface WarmUpOptions {
  // Materials the scene will take on later (a screen's picture), readied on `stand-in`'s shape and place.
  later?: readonly Material[];
  standIn?: Mesh | null;
  signal: AbortSignal;
}

// Draws the scene with more of it shown at each step, so each step draws one
// material's objects for the first time in every pass they take part in
// (shadows, the transmission pass), and clears the canvas after each: the
// page never shows a half-drawn model. Rejects once the signal is aborted.
export async function warmUp(renderer: WebGLRenderer, scene: Scene, camera: Camera, options: WarmUpOptions) {
  const { later = [], standIn = null, signal } = options;
  const groups = materialGroups(scene);
  const extras: Object3D[] = standIn
    ? later.map((material) => {
        const mesh = new Mesh(standIn.geometry, material);
        mesh.position.copy(standIn.position);
        return mesh;
      })
    : [];
  const drawn = new Set<Object3D>();
  const steps: Object3D[][] = [...groups, ...extras.map((mesh) => [mesh])];
  try {
    await afterNextFrame(signal);
    for (const step of steps) {
      await nextTask(signal);
      for (const object of step) if (extras.includes(object)) standIn?.parent?.add(object);
      for (const object of step) renderer.compile(object, camera, scene);
      await nextTask(signal);
      step.forEach((object) => drawn.add(object));
      drawOnly(renderer, scene, camera, drawn);
    }
  } finally {
    extras.forEach((mesh) => mesh.removeFromParent());
  }
}

function drawOnly(renderer: WebGLRenderer, scene: Scene, camera: Camera, shown: Set<Object3D>) {
  const hidden: Object3D[] = [];
  scene.traverse((object) => {
    if (object instanceof Mesh && object.visible && !shown.has(object)) {
      object.visible = false;
      hidden.push(object);
    }
  });
  try {
    renderer.render(scene, camera);
  } finally {
    hidden.forEach((object) => (object.visible = true));
    renderer.clear();
  }
}
