// Stands in for the zip-install overlay until it is built: with nothing to
// ask the user, every question is declined, so that a dropped zip never
// leaves the native task waiting on the card.
import { ZipQuestionDecliner } from "../../shell/zipInstall";

export function ZipInstallOverlay() {
  return <ZipQuestionDecliner />;
}
