// The two sign-in requests and the texts their failures turn into. The session provider
// stores what they answer; the sign-in page shows what they throw.
import { connectionAddress, requestsUseSavedServer } from '../connection';
import { apiClient, clientPlatform, isNetworkError, normalizeServerUrl } from '../http';
import { SERVER_KEY, storageGet, storageRemove, storageSet } from '../storage';
import type { Session, TwoFactorChallenge } from '../session/types';

export const SERVER_FIRST_TEXT =
  'Enter the Server URL first (Advanced): your cloud address or the shop LAN server, e.g. http://192.168.1.10:8080';
export const NOT_A_SERVER_TEXT =
  'This address is not a Quillmere server - check the Server URL (Advanced), e.g. http://192.168.1.10:8080';
export const NOT_A_SERVER_SHORT_TEXT = 'This address is not a Quillmere server - check the Server URL (Advanced).';

export function cannotReachText(server: string): string {
  return (
    `Cannot reach the server ${server}. Check that it is on and on the same network - ` +
    `the shop PC's address may have changed (use "Find LAN server").`
  );
}

/** A signed-in answer: the bearer token and the session. */
export interface SignedIn {
  token: string;
  session: Session;
}

export type SecondStep = { code: string } | { recovery_code: string };

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent ?? '';
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function signedIn(body: Record<string, unknown>): SignedIn {
  const { token, ...session } = body;
  return { token: typeof token === 'string' ? token : String(token ?? ''), session: session as unknown as Session };
}

/**
 * POST /auth/login. A passed server is stored (normalised) first. In an ordinary browser a
 * blank server means this page's own origin; in the desktop host and the Android wrapper
 * the page's origin is no Shop Server, so a blank server fails before any request.
 */
export async function signIn(
  identifier: string,
  password: string,
  server?: string | null,
  company?: string | null,
): Promise<SignedIn | TwoFactorChallenge> {
  if (server !== undefined && server !== null) {
    const normalised = normalizeServerUrl(server);
    if (normalised) storageSet(SERVER_KEY, normalised);
    else storageRemove(SERVER_KEY);
  }
  const effective = server !== undefined && server !== null ? server : storageGet(SERVER_KEY);
  // Only a device whose requests go to the saved server needs one: a paired device or one
  // with a shop-network address reaches its shop without it.
  if (clientPlatform() !== 'web' && requestsUseSavedServer() && !(effective ?? '').trim()) {
    throw new Error(SERVER_FIRST_TEXT);
  }

  const body: Record<string, unknown> = { email: identifier, password };
  if (company) body.company = company;
  body.device_name = userAgent().slice(0, 90);
  let data: unknown;
  try {
    data = (await apiClient.post('/auth/login', body)).data;
  } catch (error) {
    if (isNetworkError(error)) throw new Error(cannotReachText(connectionAddress()));
    throw error;
  }
  if (!isObject(data)) throw new Error(NOT_A_SERVER_TEXT);
  if (data.two_factor === true) return { two_factor: true, challenge_token: String(data.challenge_token ?? '') };
  return signedIn(data);
}

/** POST /auth/2fa/challenge with an authenticator or a recovery code. */
export async function answerChallenge(challengeToken: string, step: SecondStep): Promise<SignedIn> {
  const { data } = await apiClient.post('/auth/2fa/challenge', {
    challenge_token: challengeToken,
    ...step,
    device_name: userAgent().slice(0, 90),
  });
  if (!isObject(data)) throw new Error(NOT_A_SERVER_SHORT_TEXT);
  return signedIn(data);
}

export function isChallenge(reply: SignedIn | TwoFactorChallenge): reply is TwoFactorChallenge {
  return (reply as TwoFactorChallenge).two_factor === true;
}
