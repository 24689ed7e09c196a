import { useEffect, useState } from "react";

export function useRandomIndex(count: number, interval: number, random: () => number = Math.random): number {
  // The tick re-arms the timer even when a pick lands on the same screenshot.
  const [pick, setPick] = useState({ index: 0, tick: 0 });
  // Started again after every change, so the interval counts from the last one.
  useEffect(() => {
    if (count === 0) return;
    const timer = setTimeout(
      () => setPick(({ tick }) => ({ index: Math.floor(random() * count), tick: tick + 1 })),
      interval,
    );
    return () => clearTimeout(timer);
  }, [pick, interval, count, random]);
  return pick.index;
}
