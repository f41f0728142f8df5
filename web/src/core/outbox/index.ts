export * from './outbox';
export { persistentStorageWithin, requestPersistentStorage, storagePersistent, VOLATILE_STORAGE_WARNING } from './persistence';
export { useOutboxStatus, syncChipState } from './useOutboxStatus';
export type { OutboxStatusView } from './useOutboxStatus';
