// Pictures from the outside hosts (the inventory's platform and author
// images). The native side reads them within the page's fetch scope under our
// own scheme, so WebKit loads, caches and decodes them as any picture.
import { useState } from "react";
import { outsidePictureAddress } from "../bridge/services";

// An empty frame when there is no picture or it does not load.
export function RemoteImage({ src, className }: { src: string | null; className: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return <span className={`${className} ${className}--empty`} />;
  return <img className={className} src={outsidePictureAddress(src)} alt="" loading="lazy" decoding="async" onError={() => setFailed(src)} />;
}
