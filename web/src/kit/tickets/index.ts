export * from './tickets';
export * from './ticket-rules';
