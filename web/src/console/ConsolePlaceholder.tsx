import { useTab, useWorkspace } from '../core/workspace';

/** Stands in for a console screen that is not built yet. */
export default function ConsolePlaceholder() {
  const { moduleKey } = useTab();
  const { modules } = useWorkspace();
  return (
    <section className="placeholder-screen" data-module={moduleKey}>
      <h2>{modules[moduleKey]?.title ?? moduleKey}</h2>
      <p className="muted">This screen is on its way.</p>
    </section>
  );
}
