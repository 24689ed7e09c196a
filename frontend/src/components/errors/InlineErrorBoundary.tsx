// Catches what its children throw and shows the error in their place, in a
// form the caller draws (a row, a line), with a way to try again.
import { Component, type ReactNode } from "react";
import { errorMessage } from "./ErrorBoundary";

type Props = { children: ReactNode; fallback: (message: string, retry: () => void) => ReactNode };
type State = { error: unknown; failed: boolean };

export class InlineErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  retry = () => this.setState({ error: null, failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    return this.props.fallback(errorMessage(this.state.error), this.retry);
  }
}
