// Empty until the Saves view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function SavesView() {
  return <EmptyView view="Saves" />;
}
