// What the core's page mounts: the inputs and settings dialogs and the
// display modes section.
export { DisplayModes } from "./DisplayModes";
export { InputsDialog } from "./InputsDialog";
export { SettingsDialog } from "./SettingsDialog";
