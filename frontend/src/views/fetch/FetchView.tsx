// Empty until the Fetch view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function FetchView() {
  return <EmptyView view="Fetch" />;
}
