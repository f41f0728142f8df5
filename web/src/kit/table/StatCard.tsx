import { createElement, isValidElement, type ComponentType, type ReactNode } from 'react';
import { cls } from '../cls';

export type StatColor = 'green' | 'blue' | 'purple' | 'orange' | 'red' | 'yellow' | 'teal' | 'slate';

export interface StatCardProps {
  color?: StatColor;
  /** An element, or an icon component (drawn at 20 px). */
  icon?: ReactNode | ComponentType<{ size?: number }>;
  label: ReactNode;
  value: ReactNode;
  sub?: ReactNode;
  /** Makes the tile a button. */
  onClick?: () => void;
}

function iconNode(icon: StatCardProps['icon']): ReactNode {
  if (icon === null || icon === undefined || icon === false) return null;
  if (isValidElement(icon) || typeof icon === 'string' || typeof icon === 'number') return icon;
  if (typeof icon === 'function' || (typeof icon === 'object' && '$$typeof' in icon)) {
    return createElement(icon as ComponentType<{ size?: number }>, { size: 20 });
  }
  return icon as ReactNode;
}

/** A key-figure tile: coloured icon, label, value and an optional sub-title. */
export function StatCard({ color = 'slate', icon, label, value, sub, onClick }: StatCardProps) {
  const content = (
    <>
      <span className="stat-icon" aria-hidden>
        {iconNode(icon)}
      </span>
      <span className="stat-text">
        <span className="stat-label">{label}</span>
        <span className="stat-value">{value}</span>
        {sub ? <span className="stat-sub">{sub}</span> : null}
      </span>
    </>
  );
  const className = cls('stat-card', `stat-${color}`);
  return onClick ? (
    <button type="button" className={className} onClick={onClick}>
      {content}
    </button>
  ) : (
    <div className={className}>{content}</div>
  );
}
