// Which labels the inputs dialog draws on the handheld. No React here.
import type { InputFile } from "./coreFiles";

type Point = readonly [number, number, number];

// Where each button's label line starts (on the model) and ends, in model units.
export const BUTTON_ANCHORS: Record<string, { start: Point; end: Point }> = {
  pad_btn_a: { start: [5.25, -6.35, 1.75], end: [15, -5, 10] },
  pad_btn_b: { start: [3.25, -7.75, 1.75], end: [12, -8, 10] },
  pad_btn_x: { start: [3.75, -4.5, 1.75], end: [12, -2, 10] },
  pad_btn_y: { start: [1.55, -5.5, 1.75], end: [-15, 0, 10] },
  pad_trig_l: { start: [-7.5, 5, -2.5], end: [-15, 8, 0] },
  pad_trig_r: { start: [9, 2, -2.5], end: [15, 5, 0] },
  pad_btn_start: { start: [-0.25, -12, 1.5], end: [8, -11, 10] },
  pad_btn_select: { start: [-4, -11.5, 1.5], end: [-8, -10, 10] },
};

export type ButtonLabel = { key: string; name: string; start: Point; end: Point };

// The mappings of the first "default" controller that name a button the
// model has; none without such a controller.
export function buttonLabels(file: InputFile | null): ButtonLabel[] {
  const controllers = Array.isArray(file?.input?.controllers) ? file.input.controllers : [];
  const controller = controllers.find((candidate) => candidate?.type === "default");
  const mappings = Array.isArray(controller?.mappings) ? controller.mappings : [];
  return mappings.flatMap((mapping) => {
    const anchor = typeof mapping?.key === "string" ? Object.hasOwn(BUTTON_ANCHORS, mapping.key) && BUTTON_ANCHORS[mapping.key] : null;
    return anchor ? [{ key: mapping.key!, name: String(mapping.name ?? ""), ...anchor }] : [];
  });
}

// Dark lines and labels on a white body, light ones on any other.
export const labelTone = (bodyColour: string): "dark" | "light" => (bodyColour === "white" ? "dark" : "light");
