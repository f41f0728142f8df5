// "Utilities": the maintenance tools under the names shop staff know. The server does the
// work; each tool asks, shows and confirms.
import { useEffect, useState, type ReactNode } from 'react';
import { useTab, useWorkspace } from '../../core/workspace';
import { PageHeader, cls } from '../../kit';
import { LedgerTool, LockTool, SystemsTool } from './BookTools';
import { BatchInitTool, BatchTransferTool, ChangeBatchTool, LocationTool, MinMaxTool } from './StockTools';
import { UTILITY_TOOLS, toolOf, utilitiesTitle, type UtilityTool, type UtilityToolKey } from './utilities';
import './utilities.css';

const TOOLS: Partial<Record<UtilityToolKey, () => ReactNode>> = {
  lock: () => <LockTool />,
  'change-batch': () => <ChangeBatchTool />,
  'batch-transfer': () => <BatchTransferTool />,
  'verify-ledger': () => <LedgerTool />,
  'min-max': () => <MinMaxTool />,
  location: () => <LocationTool />,
  'batch-init': () => <BatchInitTool />,
  systems: () => <SystemsTool />,
};

export default function UtilitiesScreen() {
  const { params, nonce } = useTab();
  const { modules, canOpen, open } = useWorkspace();
  const asked = params?.tool;
  const [selected, setSelected] = useState<UtilityToolKey>(() => toolOf(asked).key);
  // The tab's tool is applied on opening and on every new opening of the tab.
  useEffect(() => setSelected(toolOf(asked).key), [asked, nonce]);

  const openModule = (tool: UtilityTool) => {
    const module = tool.opens ? modules[tool.opens] : undefined;
    if (module && canOpen(module)) open(module.key);
  };
  const pick = (tool: UtilityTool) => {
    if (tool.opens && modules[tool.opens]) openModule(tool);
    else setSelected(tool.key);
  };

  const tool = toolOf(selected);
  return (
    <div className="page utilities">
      <PageHeader title={utilitiesTitle(tool.key)} />
      <div className="util-layout">
        <nav className="util-list" aria-label="Tools">
          {UTILITY_TOOLS.map((t) => (
            <button
              key={t.key}
              type="button"
              className={cls('util-item', t.key === tool.key && 'active')}
              aria-current={t.key === tool.key ? 'true' : undefined}
              onClick={() => pick(t)}
            >
              {t.label}
            </button>
          ))}
        </nav>
        <section className="card util-card" aria-label={tool.label}>
          {tool.text ? (
            <p>{tool.text}</p>
          ) : tool.opens ? (
            <button type="button" className="btn btn-primary" onClick={() => openModule(tool)}>
              Open {tool.label}
            </button>
          ) : (
            TOOLS[tool.key]?.()
          )}
        </section>
      </div>
    </div>
  );
}
