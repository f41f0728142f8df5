// Places on the sign-in page that the connection settings fill in once they exist: the
// relay pairing and connection mode (which make the company code compulsory), the
// "Server connection" dialog's content, the connection chip and the LAN server finder.
import type { ComponentType } from 'react';

export interface SignInConnection {
  /** The stored relay pairing's shop code, when a valid pairing exists. */
  pairingShop: string | null;
  mode: string | null;
}

export interface SignInSlots {
  readConnection: () => SignInConnection;
  ConnectionSettings: ComponentType<{ onDone: () => void }> | null;
  ConnectionChip: ComponentType | null;
  FindLanServer: ComponentType<{ onPick: (url: string) => void }> | null;
}

const slots: SignInSlots = {
  readConnection: () => ({ pairingShop: null, mode: null }),
  ConnectionSettings: null,
  ConnectionChip: null,
  FindLanServer: null,
};

export function setSignInSlots(next: Partial<SignInSlots>): void {
  Object.assign(slots, next);
}

export function signInSlots(): SignInSlots {
  return slots;
}
