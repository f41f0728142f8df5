export * from './helpers';
export * from './actions';
