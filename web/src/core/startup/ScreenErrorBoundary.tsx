import { Component, type ErrorInfo, type ReactNode } from 'react';
import { isStaleModuleError, pageReload, reloadForStaleModule } from './stale-module';

interface State {
  error: unknown;
  failed: boolean;
}

/** Catches a screen's render errors; a screen module of an older build reloads the page. */
export class ScreenErrorBoundary extends Component<{ children?: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    if (isStaleModuleError(error) && reloadForStaleModule()) return;
    console.error(error, info.componentStack);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    const error = this.state.error;
    if (isStaleModuleError(error)) {
      return (
        <div className="state">
          <b>A new version of Quillmere is available.</b>
          <span className="muted">
            Reloading to load the update. If a bill is still open, the browser will ask before leaving - hold (F12) or
            save it first.
          </span>
          <button type="button" className="btn btn-primary" onClick={pageReload}>
            Reload now
          </button>
        </div>
      );
    }
    return (
      <div className="state state-error">
        <b>This screen crashed.</b>
        <pre className="mono small">{error instanceof Error ? error.message : String(error)}</pre>
        <button type="button" className="btn" onClick={() => this.setState({ error: null, failed: false })}>
          Try again
        </button>
      </div>
    );
  }
}
