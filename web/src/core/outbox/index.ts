export * from './outbox';
export * from './sync';
export { persistentStorageWithin, requestPersistentStorage, storagePersistent, VOLATILE_STORAGE_WARNING } from './persistence';
export { useOutboxStatus, syncChipState } from './useOutboxStatus';
export type { OutboxStatusView } from './useOutboxStatus';
