// Placeholders for the core's inputs, settings and display modes; their
// dialogs and sections replace this file.
import { Modal } from "../../../components/Modal";

export function InputsDialog(props: { coreId: string; onClose: () => void }) {
  return (
    <Modal className="core-inputs">
      <p>{props.coreId}</p>
      <button type="button" onClick={props.onClose}>
        OK
      </button>
    </Modal>
  );
}

export function SettingsDialog(props: { coreId: string; onClose: () => void }) {
  return (
    <Modal className="core-settings">
      <p>{props.coreId}</p>
      <button type="button" onClick={props.onClose}>
        OK
      </button>
    </Modal>
  );
}

export function DisplayModes(props: { coreId: string }) {
  return <p className="core-display-modes">{props.coreId}</p>;
}
