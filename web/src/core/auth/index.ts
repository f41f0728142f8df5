export {
  answerChallenge,
  cannotReachText,
  isChallenge,
  NOT_A_SERVER_SHORT_TEXT,
  NOT_A_SERVER_TEXT,
  SERVER_FIRST_TEXT,
  signIn,
} from './sign-in';
export type { SecondStep, SignedIn } from './sign-in';
export { deviceLabel } from './device-label';
export { recoveryCodesText } from './recovery-codes-text';
