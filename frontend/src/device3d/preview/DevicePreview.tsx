// A page with one handheld on it, reachable only while the window is driven by
// the test harness: end-to-end tests and benchmarks set it up through its
// address and read its figures from window.__devicePreview.
import { Component, useCallback, useMemo, useState, type ReactNode } from "react";
import { useFrame } from "@react-three/fiber";
import { Mesh, type Object3D, type WebGLRenderer } from "three";
import { createRoot } from "react-dom/client";
import { CardColours, RandomColours } from "../ColourProviders";
import { PerfLevelContext } from "../context";
import { Pocket } from "../Pocket";
import type { Move } from "../Body";
import { rendersInSoftware } from "../../bridge/services";
import { startLevel } from "../quality";
import { CoreScreenMaterial } from "../screens/CoreScreenMaterial";
import { RandomScreenshotScreen } from "../screens/RandomScreenshotScreen";
import { decodeScreenPicture } from "../screens/screenPicture";
import { StaticScreen } from "../screens/StaticScreen";
import "./preview.css";

export interface PreviewFigures {
  mountedAt: number;
  firstFrameAt: number | null;
  frames: number;
  levels: { at: number; level: number }[];
  error: string | null;
  startLevel: number | null;
  software: boolean;
  programs: Record<string, number> | null;
}

declare global {
  interface Window {
    __devicePreview?: PreviewFigures;
  }
}

function figures(): PreviewFigures {
  return window.__devicePreview!;
}

function FrameCounter() {
  useFrame(({ gl, scene }) => {
    const f = figures();
    // Called before the frame is drawn; the time after it is the drawn frame's.
    if (f.frames++ === 0) setTimeout(() => (f.firstFrameAt = performance.now()));
    else if (f.frames === 2) f.programs = programsOf(gl, scene);
  });
  return null;
}

// The program each named mesh was last drawn with, by the mesh's name.
function programsOf(gl: WebGLRenderer, scene: Object3D): Record<string, number> {
  const programs: Record<string, number> = {};
  scene.traverse((object) => {
    if (!object.name || !(object instanceof Mesh) || Array.isArray(object.material)) return;
    const program = (gl.properties.get(object.material) as { currentProgram?: { id: number } }).currentProgram;
    if (program) programs[object.name] = program.id;
  });
  return programs;
}

class Failure extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  componentDidCatch(error: Error) {
    figures().error = error.message;
  }
  render() {
    return this.state.error ? <p className="device-preview__error">{this.state.error.message}</p> : this.props.children;
  }
}

// The home view's own way: the file's bytes (a base64 data address here)
// decoded to a bitmap.
function loadScreenshot(url: string): Promise<ImageBitmap> {
  const [, base64 = ""] = url.split(",", 2);
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return decodeScreenPicture(new Blob([bytes], { type: "image/png" }));
}

function screenFor(query: URLSearchParams): ReactNode {
  switch (query.get("screen")) {
    case "static":
      return <StaticScreen />;
    case "gameboy":
      return <RandomScreenshotScreen names={[]} loadScreenshot={loadScreenshot} />;
    case "shot": {
      const shots = query.getAll("shot");
      return <RandomScreenshotScreen names={shots} loadScreenshot={loadScreenshot} />;
    }
    case "core":
      return <CoreScreenMaterial coreId={query.get("core") ?? ""} bannerUrl={query.get("banner") ?? ""} />;
    default:
      return undefined;
  }
}

// `level` is the stored level; without it the model starts as at a first start.
function DevicePreview({ query, software }: { query: URLSearchParams; software: boolean }) {
  const [initialLevel] = useState(() => startLevel(query.has("level") ? Number(query.get("level")) : null, software));
  const onLevelChange = useCallback((level: number) => {
    figures().levels.push({ at: performance.now(), level });
  }, []);
  const setting = useMemo(() => ({ initialLevel, onLevelChange, software }), [initialLevel, onLevelChange, software]);
  figures().startLevel = initialLevel;
  const move = (query.get("move") ?? "spin") as Move;
  const pocket = (
    <Pocket move={move} screenMaterial={screenFor(query)} followFrameRate={query.get("fixed") !== "1"}>
      <FrameCounter />
    </Pocket>
  );
  const colour = query.get("colour") ?? "black";
  // The model's box: the whole window, or a given size as a view would lay it out.
  const [width, height] = (query.get("size") ?? "").split("x").map(Number);
  const box = width > 0 && height > 0 ? { width, height } : undefined;
  // model=none: the page alone, where a benchmark draws its reference.
  if (query.get("model") === "none") return <main className="device-preview" />;
  return (
    <main className="device-preview">
      <div className="device-preview__box" style={box}>
        <PerfLevelContext.Provider value={setting}>
          <Failure>
            {query.get("random") ? (
              <RandomColours interval={Number(query.get("random"))}>{pocket}</RandomColours>
            ) : (
              <CardColours colour={colour} buttonColour={query.get("buttons")}>
                {pocket}
              </CardColours>
            )}
          </Failure>
        </PerfLevelContext.Provider>
      </div>
    </main>
  );
}

export async function mountDevicePreview(root: HTMLElement): Promise<void> {
  const software = await rendersInSoftware().catch(() => false);
  window.__devicePreview = {
    mountedAt: performance.now(),
    firstFrameAt: null,
    frames: 0,
    levels: [],
    error: null,
    startLevel: null,
    software,
    programs: null,
  };
  createRoot(root).render(<DevicePreview query={new URLSearchParams(location.search)} software={software} />);
}
