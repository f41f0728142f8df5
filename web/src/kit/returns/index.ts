export { SalesReturnWithoutBill, RETURN_HINT } from './SalesReturnWithoutBill';
export type { SalesReturnWithoutBillProps } from './SalesReturnWithoutBill';
export { SalesReturnChooser } from './SalesReturnChooser';
export type { SalesReturnChooserProps } from './SalesReturnChooser';
export { RETURN_REFUND_MODES, refundModeLabel, refundTotal, returnBody, lineFromHit, typedNumber } from './return-lines';
export type { ReturnLine, ReturnRefundMode } from './return-lines';
