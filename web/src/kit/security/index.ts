export { RecoveryCodes } from './RecoveryCodes';
export type { RecoveryCodesProps } from './RecoveryCodes';
export { groupKey, TwoFactorSetup } from './TwoFactorSetup';
export type { TwoFactorSetupProps } from './TwoFactorSetup';
