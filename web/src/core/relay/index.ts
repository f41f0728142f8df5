export { applyPairing, bridgePairing, forgetPairing, parsePairingCode, SHOP_CODE_KEY } from './pairing';
export type { PairingCode } from './pairing';
export {
  ANSWER_MISMATCH_TEXT,
  NOT_PAIRED_TEXT,
  RELAY_POLL_LIMIT_MS,
  RELAY_UNREACHABLE_TEXT,
  REFUSED_TEXT,
  relayAdapter,
  relayOnline,
  SHOP_NO_ANSWER_TEXT,
} from './adapter';
export type { RelayEnvelope } from './adapter';
export { bytesToBase64, base64ToBytes, NO_SECURE_CONTEXT_TEXT } from './codec';
export type { RelayPairing } from '../http';
