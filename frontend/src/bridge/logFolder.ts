import { PATH_SEPARATOR } from "./paths";
import { BaseDirectory, openPath, resolveDirectory } from "./services";

// The folder in the platform's spelling: "C:/x" becomes "C:\x" on Windows.
export function platformFolder(folder: string, separator: string = PATH_SEPARATOR): string {
  return folder.replace(":/", ":\\").replace(/\//g, separator);
}

export async function openLogFolder(): Promise<void> {
  let folder: string;
  try {
    folder = await resolveDirectory(BaseDirectory.AppLog);
  } catch (error) {
    console.error("Failed to resolve log directory:", error);
    return;
  }
  await openPath(platformFolder(folder)).catch((error: unknown) => console.error("Could not open", folder, error));
}
