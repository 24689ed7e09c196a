// The text of anything thrown: an Error's message, else the value as text.
export const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));
