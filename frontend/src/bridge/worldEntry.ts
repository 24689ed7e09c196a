// The script of the bridge's own world, injected by the native side into our
// top-level page before any of the page's scripts run.
import { startRelay, type MessageHandler } from "./relay";

const handler = (window as unknown as { webkit?: { messageHandlers?: { tessary?: MessageHandler } } }).webkit
  ?.messageHandlers?.tessary;
startRelay(() => handler);
