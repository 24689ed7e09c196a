// Empty until the Save States view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function SaveStatesView() {
  return <EmptyView view="Save States" />;
}
