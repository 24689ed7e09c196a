// Where a model's colours come from: the card's configuration, or a cycle of
// random colours.
import { useEffect, useState, type ReactNode } from "react";
import { randomColour } from "./colours";
import { BodyColourContext, ButtonColourContext } from "./context";

function Colours({ body, buttons, children }: { body: string; buttons: string; children: ReactNode }) {
  return (
    <BodyColourContext.Provider value={body}>
      <ButtonColourContext.Provider value={buttons}>{children}</ButtonColourContext.Provider>
    </BodyColourContext.Provider>
  );
}

// `colour` and `button_colour` of the card configuration; buttons match the
// body when the card names no button colour.
export function CardColours({
  colour,
  buttonColour,
  children,
}: {
  colour: string;
  buttonColour?: string | null;
  children: ReactNode;
}) {
  return (
    <Colours body={colour} buttons={buttonColour ?? colour}>
      {children}
    </Colours>
  );
}

// Starts black and, every interval, picks a body and an independent button colour.
export function RandomColours({
  interval,
  random = Math.random,
  children,
}: {
  interval: number;
  random?: () => number;
  children: ReactNode;
}) {
  const [colours, setColours] = useState({ body: "black", buttons: "black" });
  useEffect(() => {
    const timer = setInterval(() => setColours({ body: randomColour(random), buttons: randomColour(random) }), interval);
    return () => clearInterval(timer);
  }, [interval, random]);
  return (
    <Colours body={colours.body} buttons={colours.buttons}>
      {children}
    </Colours>
  );
}
