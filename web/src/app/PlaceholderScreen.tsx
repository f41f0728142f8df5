import { useTab, useWorkspace } from '../core/workspace';

/** Stands in for a screen that is not built yet: the module's title, tab parameters and nonce. */
export default function PlaceholderScreen() {
  const { moduleKey, params, nonce } = useTab();
  const { modules } = useWorkspace();
  const title = modules[moduleKey]?.title ?? moduleKey;
  return (
    <section className="placeholder-screen" data-module={moduleKey}>
      <h2>{title}</h2>
      <p className="muted">This screen is on its way.</p>
      <dl>
        <dt>Parameters</dt>
        <dd>
          <code data-testid="tab-params">{JSON.stringify(params)}</code>
        </dd>
        <dt>Nonce</dt>
        <dd data-testid="tab-nonce">{nonce}</dd>
      </dl>
    </section>
  );
}
