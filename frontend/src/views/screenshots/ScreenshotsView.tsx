// Empty until the Screenshots view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function ScreenshotsView() {
  return <EmptyView view="Screenshots" />;
}
