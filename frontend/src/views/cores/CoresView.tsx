// The Cores view: the lists, or the page of the core that is selected.
import { useAtomValue, useSetAtom } from "jotai";
import { startTransition, useCallback } from "react";
import { useSaveScroll } from "../../components/scrolling";
import { selectedSubviewSelector } from "../../state/currentView";
import { CorePage } from "./CorePage";
import { CoresList } from "./CoresList";
import "./cores.css";

export default function CoresView() {
  const selected = useAtomValue(selectedSubviewSelector);
  const setSelected = useSetAtom(selectedSubviewSelector);
  const { push, pop } = useSaveScroll();
  const open = useCallback(
    (coreId: string) => {
      push();
      startTransition(() => setSelected(coreId));
    },
    [push, setSelected],
  );
  const back = useCallback(() => {
    setSelected(null);
    pop();
  }, [pop, setSelected]);
  if (selected) return <CorePage coreId={selected} onBack={back} />;
  return <CoresList onOpen={open} />;
}
