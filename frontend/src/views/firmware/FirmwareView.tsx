// Empty until the Firmware view is built; the registry mounts it.
import { EmptyView } from "../EmptyView";

export default function FirmwareView() {
  return <EmptyView view="Firmware" />;
}
