import { Component, type ReactNode } from "react";

type Props = { fallback: ReactNode | ((error: unknown) => ReactNode); children: ReactNode };

// Shows `fallback` instead of children that failed, for parts of a page (a
// core's tag, a dialog's content) whose failure should not take the page
// with it.
export class FallbackBoundary extends Component<Props, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const { fallback } = this.props;
    return typeof fallback === "function" ? fallback(this.state.error) : fallback;
  }
}
