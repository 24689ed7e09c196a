// Three point lights; the white body gets a dimmer, cool and warm pair so it
// does not burn out.
import { useDeviceColours, useQuality } from "./context";

export function Lights() {
  const { body } = useDeviceColours();
  const level = useQuality();
  const white = body === "white";
  const f = white ? 0.5 : 1;
  return (
    <>
      <pointLight
        position={[10, 10, 10]}
        intensity={1000 * f}
        color={white ? "rgb(100,100,255)" : "white"}
        castShadow={level >= 2}
      />
      <pointLight position={[-10, 5, 10]} intensity={500 * f} color={white ? "lightyellow" : "white"} castShadow={level >= 3} />
      <pointLight position={[0, 10, -10]} intensity={750 * f} color="white" castShadow={level >= 3} />
    </>
  );
}
