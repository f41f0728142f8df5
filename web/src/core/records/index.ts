// The business records several screens share, as the page reads and sends them.
export * from './common';
export * from './items';
export * from './parties';
export * from './purchases';
export * from './vouchers';
export * from './imports';
export * from './sale-readers';
export * from './sale';
export type { Tenant } from './tenants';
export type { DeletionRequest, SupportTicket } from './support';
export * from './company';
export * from './einvoice';
export * from './cash';
