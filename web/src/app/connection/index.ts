// The connection's screens and chips, and their places on the sign-in page.
import { connectionMode } from '../../core/connection';
import { bridgePairing } from '../../core/relay';
import { setSignInSlots } from '../signin/signin-slots';
import { ConnectionChip } from './ConnectionChip';
import { ConnectionSettings } from './ConnectionSettings';
import { FindLanServer } from './FindLanServer';

export { ConnectionChip } from './ConnectionChip';
export { ConnectionSettings } from './ConnectionSettings';
export { FindLanServer } from './FindLanServer';
export { LocalServerGate } from './LocalServerGate';
export { PairingScanner } from './PairingScanner';
export { default as ServerConnectionScreen } from './ServerConnectionScreen';

setSignInSlots({
  readConnection: () => ({ pairingShop: bridgePairing()?.shop ?? null, mode: connectionMode() }),
  ConnectionSettings,
  ConnectionChip,
  FindLanServer,
});
