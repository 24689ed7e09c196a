// Empty until the Update view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function UpdatesView() {
  return <EmptyView view="Update" />;
}
