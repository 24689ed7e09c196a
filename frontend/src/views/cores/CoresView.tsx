// Empty until the Cores view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function CoresView() {
  return <EmptyView view="Cores" />;
}
