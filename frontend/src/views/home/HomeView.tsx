// Empty until the Tessary view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function HomeView() {
  return <EmptyView view="Tessary" />;
}
