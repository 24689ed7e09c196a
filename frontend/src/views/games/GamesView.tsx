// Empty until the Games view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function GamesView() {
  return <EmptyView view="Games" />;
}
