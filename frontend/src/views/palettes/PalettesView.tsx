// Empty until the Palettes view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function PalettesView() {
  return <EmptyView view="Palettes" />;
}
