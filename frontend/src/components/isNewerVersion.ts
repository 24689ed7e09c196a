// Whether version a is strictly newer than b, by major, minor and patch; any
// character that is not a digit or a dot is ignored ("v7.3.0" reads 7.3.0).
export function isNewerVersion(a: string, b: string): boolean {
  const parts = (version: string) => {
    const [major = 0, minor = 0, patch = 0] = version
      .replace(/[^0-9.]/g, "")
      .split(".")
      .map((part) => Number.parseInt(part, 10) || 0);
    return [major, minor, patch];
  };
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] > y[i];
  return false;
}
