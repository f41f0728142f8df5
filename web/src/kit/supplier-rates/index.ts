export { SupplierRatesDialog, bestEffectiveRate } from './SupplierRatesDialog';
export type { SupplierRate, SupplierRatesDialogProps } from './SupplierRatesDialog';
