// Which passes a body needs at a level: none at all where neither applies, so
// lower levels pay for no extra pass.
export function postEffectsFor(body: string, level: number): { bloom: boolean; ambientOcclusion: boolean } {
  const glow = body === "glow";
  if (level === 0 || (!glow && level <= 2)) return { bloom: false, ambientOcclusion: false };
  return { bloom: glow, ambientOcclusion: level === 3 };
}
