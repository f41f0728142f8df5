import type { ReactNode } from 'react';
import { cls } from '../cls';

export interface PageHeaderProps {
  title: ReactNode;
  /** Muted sub-title: text or an element such as `SubTabs`. */
  sub?: ReactNode;
  /** Action buttons, at the end of the row. */
  actions?: ReactNode;
  /** Filter controls, between the title and the actions. */
  children?: ReactNode;
}

/** A screen's title bar: title and sub-title, then the filters, then the actions. */
export function PageHeader({ title, sub, actions, children }: PageHeaderProps) {
  return (
    <div className="page-header">
      <div className="page-heading">
        <h2 className="page-title">{title}</h2>
        {sub ? <div className="muted">{sub}</div> : null}
      </div>
      {children ? <div className="page-filters">{children}</div> : null}
      {actions ? <div className="page-actions">{actions}</div> : null}
    </div>
  );
}

export interface SubTabItem<V extends string | number = string> {
  value: V;
  label: ReactNode;
}

export interface SubTabsProps<V extends string | number = string> {
  value: V;
  onChange: (value: V) => void;
  items: readonly SubTabItem<V>[];
}

/** A row of sub-tab buttons; the current one is active and selected. */
export function SubTabs<V extends string | number = string>({ value, onChange, items }: SubTabsProps<V>) {
  return (
    <div className="subtabs" role="tablist">
      {items.map((item) => {
        const active = item.value === value;
        return (
          <button
            key={String(item.value)}
            type="button"
            role="tab"
            aria-selected={active}
            className={cls('subtab', active && 'active')}
            onClick={() => onChange(item.value)}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}
