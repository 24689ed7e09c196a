// The route "/plugin/:id" of a plug-in's own window; empty until the
// plug-ins view and window are built.
import { useParams } from "react-router";

export default function PluginWindow() {
  const { id } = useParams();
  return (
    <div className="empty-view" data-plugin-window={id}>
      <h1 className="empty-view__title">{id}</h1>
    </div>
  );
}
