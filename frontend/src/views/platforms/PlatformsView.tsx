// Empty until the Platforms view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function PlatformsView() {
  return <EmptyView view="Platforms" />;
}
