import {
  BoxGeometry,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshPhysicalMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  type Camera,
  type Material,
  type Object3D,
  type WebGLRenderer,
} from "three";
import { afterEach, describe, expect, test, vi } from "vitest";
import { warmUp } from "./warmUp";

// Records what a renderer is asked to do: which objects each compile covers,
// which meshes each draw shows, and whether the canvas was cleared after it.
function recordingRenderer() {
  const calls: string[] = [];
  const renderer = {
    compile(object: Object3D) {
      const names: string[] = [];
      object.traverse((o) => o instanceof Mesh && names.push(o.name));
      calls.push(`compile ${names.join(",")}`);
    },
    render(scene: Scene, _camera: Camera) {
      const names: string[] = [];
      scene.traverseVisible((o) => o instanceof Mesh && names.push(o.name));
      calls.push(`draw ${names.join(",")}`);
    },
    clear() {
      calls.push("clear");
    },
  };
  return { renderer: renderer as unknown as WebGLRenderer, calls };
}

function model() {
  const body = new MeshPhysicalMaterial();
  const glass = new MeshPhysicalMaterial({ clearcoat: 1 });
  const scene = new Scene();
  const group = new Group();
  const mesh = (name: string, material: Material) => Object.assign(new Mesh(new BoxGeometry(), material), { name });
  const screen = Object.assign(new Mesh(new PlaneGeometry(), new MeshBasicMaterial()), { name: "screen" });
  screen.position.set(0, 7, 1.2);
  const hidden = Object.assign(new Mesh(new PlaneGeometry(), new MeshBasicMaterial({ visible: false })), { name: "target" });
  group.add(mesh("front", body), mesh("back", body), mesh("glass", glass), screen, hidden);
  scene.add(group);
  return { scene, screen };
}

describe("warming up a model", () => {
  test("compiles and draws one material at a time, showing more of the model at each draw and clearing after it", async () => {
    const { scene } = model();
    const { renderer, calls } = recordingRenderer();
    await warmUp(renderer, scene, new PerspectiveCamera(), { signal: new AbortController().signal });
    expect(calls).toEqual([
      "compile front",
      "compile back",
      "draw front,back",
      "clear",
      "compile glass",
      "draw front,back,glass",
      "clear",
      "compile screen",
      "draw front,back,glass,screen",
      "clear",
    ]);
    // Everything hidden for a draw is shown again.
    const shown: string[] = [];
    scene.traverseVisible((o) => o instanceof Mesh && shown.push(o.name));
    expect(shown).toEqual(["front", "back", "glass", "screen", "target"]);
  });

  test("readies a screen's later material on the screen's shape and place, then takes it away", async () => {
    const { scene, screen } = model();
    const { renderer, calls } = recordingRenderer();
    const picture = new MeshPhysicalMaterial({ clearcoat: 0.5 });
    const seen: Mesh[] = [];
    const compile = renderer.compile.bind(renderer);
    renderer.compile = ((object: Object3D, camera: Camera, target: Scene) => {
      if (object instanceof Mesh && object.material === picture) seen.push(object);
      return compile(object, camera, target);
    }) as WebGLRenderer["compile"];
    await warmUp(renderer, scene, new PerspectiveCamera(), { later: [picture], standIn: screen, signal: new AbortController().signal });
    expect(calls.at(-2)).toBe("draw front,back,glass,screen,");
    expect(seen).toHaveLength(1);
    expect(seen[0].geometry).toBe(screen.geometry);
    expect(seen[0].position.toArray()).toEqual([0, 7, 1.2]);
    expect(seen[0].parent).toBeNull();
  });

  describe("before the page's next frame", () => {
    // The page's frames come only when the test draws one.
    function heldFrames() {
      const waiting = new Map<number, FrameRequestCallback>();
      let id = 0;
      vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => (waiting.set(++id, callback), id));
      vi.stubGlobal("cancelAnimationFrame", (handle: number) => waiting.delete(handle));
      return {
        waiting,
        draw() {
          const callbacks = [...waiting.values()];
          waiting.clear();
          callbacks.forEach((callback) => callback(performance.now()));
        },
      };
    }
    const someTasks = async () => {
      for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    };
    afterEach(() => vi.unstubAllGlobals());

    test("compiles nothing: the view shown with the model is drawn first", async () => {
      const frames = heldFrames();
      const { scene } = model();
      const { renderer, calls } = recordingRenderer();
      const done = warmUp(renderer, scene, new PerspectiveCamera(), { signal: new AbortController().signal });
      await someTasks();
      expect(calls).toEqual([]);
      frames.draw();
      await done;
      expect(calls[0]).toBe("compile front");
    });

    test("a model that goes away meanwhile stops without compiling and leaves no frame waiting", async () => {
      const frames = heldFrames();
      const { scene } = model();
      const { renderer, calls } = recordingRenderer();
      const stop = new AbortController();
      const done = warmUp(renderer, scene, new PerspectiveCamera(), { signal: stop.signal });
      await someTasks();
      stop.abort(new Error("left"));
      await expect(done).rejects.toThrow("left");
      expect(frames.waiting.size).toBe(0);
      expect(calls).toEqual([]);
    });
  });

  test("stops at the next step once the model goes away", async () => {
    const { scene } = model();
    const { renderer, calls } = recordingRenderer();
    const stop = new AbortController();
    const clear = renderer.clear.bind(renderer);
    renderer.clear = () => {
      clear();
      stop.abort(new Error("left"));
    };
    await expect(warmUp(renderer, scene, new PerspectiveCamera(), { signal: stop.signal })).rejects.toThrow("left");
    expect(calls).toEqual(["compile front", "compile back", "draw front,back", "clear"]);
  });
});
