// Empty until the Plugins view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function PluginsView() {
  return <EmptyView view="Plugins" />;
}
