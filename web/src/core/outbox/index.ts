export * from './outbox';
export { useOutboxStatus, syncChipState } from './useOutboxStatus';
export type { OutboxStatusView } from './useOutboxStatus';
