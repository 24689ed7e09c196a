// Pictures from the outside hosts (the inventory's platform and author
// images), read through the native fetch service like every outside read and
// kept as object URLs for the rest of the run: a few hundred small pictures,
// shown again at once when a list scrolls back to them.
import { useEffect, useState } from "react";
import { fetchOutside } from "../bridge/services";

const shown = new Map<string, string | null>();
const reading = new Map<string, Promise<string | null>>();

async function readPicture(url: string): Promise<string | null> {
  try {
    const { status, headers, body } = await fetchOutside(url);
    const picture =
      status >= 200 && status < 300
        ? URL.createObjectURL(new Blob([body as Uint8Array<ArrayBuffer>], { type: headers.find(([name]) => name.toLowerCase() === "content-type")?.[1] ?? "" }))
        : null;
    // An answer is kept, a missing picture too; a failed transfer is asked again next time.
    shown.set(url, picture);
    return picture;
  } catch {
    return null;
  } finally {
    reading.delete(url);
  }
}

function picture(url: string): Promise<string | null> {
  let read = reading.get(url);
  if (!read) {
    read = readPicture(url);
    reading.set(url, read);
  }
  return read;
}

// The picture's object URL; undefined while it is read, null when there is none.
function useRemotePicture(url: string | null): string | null | undefined {
  const known = url === null ? null : shown.get(url);
  const [read, setRead] = useState<{ url: string; picture: string | null } | null>(null);
  useEffect(() => {
    if (url === null || shown.has(url)) return;
    let live = true;
    void picture(url).then((result) => live && setRead({ url, picture: result }));
    return () => {
      live = false;
    };
  }, [url]);
  if (known !== undefined) return known;
  return read?.url === url ? read.picture : undefined;
}

// A picture from an outside host; an empty frame while it is read and when it does not load.
export function RemoteImage({ src, className }: { src: string | null; className: string }) {
  const picture = useRemotePicture(src);
  const [failed, setFailed] = useState<string | null>(null);
  if (!picture || failed === picture) return <span className={`${className} ${className}--empty`} />;
  return <img className={className} src={picture} alt="" decoding="async" onError={() => setFailed(picture)} />;
}
