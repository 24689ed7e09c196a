import { Component, type ErrorInfo, type ReactNode } from "react";

type Props = {
  fallback: ReactNode | ((error: unknown, retry: () => void) => ReactNode);
  onError?: (error: unknown, info: ErrorInfo) => void;
  // Runs before the children are drawn again: a failed read held by the state
  // store fails again until something makes it read anew.
  onRetry?: () => void;
  children: ReactNode;
};
type State = { error: unknown; failed: boolean };

// Shows `fallback` instead of children that failed, for parts of a page (a
// core's tag, a dialog's content) whose failure should not take the page
// with it. `retry` draws the children again. The one boundary class: the
// others differ only in what they draw.
export class FallbackBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    this.props.onError?.(error, info);
  }

  retry = () => {
    this.props.onRetry?.();
    this.setState({ error: null, failed: false });
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const { fallback } = this.props;
    return typeof fallback === "function" ? fallback(this.state.error, this.retry) : fallback;
  }
}
