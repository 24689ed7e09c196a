// The card's platforms: the list, or one platform's details when one is
// chosen (the choice stays while the view is left and entered again).
import { useAtom } from "jotai";
import { useCallback } from "react";
import { useSaveScroll } from "../../components/scrolling";
import { selectedSubviewSelector } from "../../state/currentView";
import { PlatformInfo } from "./PlatformInfo";
import { PlatformsList } from "./PlatformsList";
import "./platforms.css";

export default function PlatformsView() {
  const [selected, setSelected] = useAtom(selectedSubviewSelector);
  const scroll = useSaveScroll();
  const open = useCallback(
    (id: string) => {
      scroll.push();
      setSelected(id);
    },
    [scroll, setSelected],
  );
  const back = useCallback(() => {
    setSelected(null);
    scroll.pop();
  }, [scroll, setSelected]);
  return selected ? <PlatformInfo key={selected} id={selected} onBack={back} /> : <PlatformsList onOpen={open} />;
}
