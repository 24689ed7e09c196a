import { Component, type ReactNode } from "react";

// Shows `fallback` instead of a part that failed (a badge, a marker), so
// that its failure does not take the item with it.
export class QuietBoundary extends Component<{ fallback?: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children;
  }
}
