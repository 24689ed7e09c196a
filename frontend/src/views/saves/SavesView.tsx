// The Saves view: the backup locations of this card, the timeline of one
// location's backups, and the MiSTer sync screen. Opens on the list.
import { lazy, Suspense, useState } from "react";
import { Loader } from "../../components/Loader";
import { BackupLocations } from "./BackupLocations";
import { SaveTimeline } from "./SaveTimeline";
import "./saves.css";

type Screen = { kind: "list" } | { kind: "timeline"; location: string } | { kind: "mister" };

// The MiSTer screen is a view of its own, loaded when first opened.
const MisterSync = lazy(() => import("../mister/MisterSyncView"));

export default function SavesView() {
  const [screen, setScreen] = useState<Screen>({ kind: "list" });
  const toList = () => setScreen({ kind: "list" });
  return (
    <div className="saves">
      <Suspense fallback={<Loader fullHeight />}>
        {screen.kind === "list" && (
          <BackupLocations
            onViewSaves={(location) => setScreen({ kind: "timeline", location })}
            onMister={() => setScreen({ kind: "mister" })}
          />
        )}
        {screen.kind === "timeline" && <SaveTimeline location={screen.location} onBack={toList} />}
        {screen.kind === "mister" && <MisterSync onExit={toList} />}
      </Suspense>
    </div>
  );
}
