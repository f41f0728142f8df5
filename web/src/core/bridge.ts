// The page's side of the two native bridges it can find itself in.
//
// Desktop host: the shell places `qvHost` in the page at document start ({core.invoke,
// invoke, event.listen}) and the internal link object `qvHostLink` ({invoke, emit}).
// Android wrapper: the wrapper places `qvAndroid` with a native-platform test and its
// plugins. Neither is an error when missing; the page then runs as a plain browser page.

import { saveBlob } from './download';

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type Unlisten = () => void | Promise<void>;
export type Listen = (event: string, callback: (payload: unknown) => void) => Promise<Unlisten> | Unlisten;

interface HostNamespace {
  invoke?: Invoke;
}

export interface DesktopHostBridge {
  core?: HostNamespace;
  invoke?: Invoke;
  /** Older namespace kept by earlier shells. */
  legacy?: HostNamespace;
  event?: { listen?: Listen };
}

export interface DesktopHostLink {
  invoke?: Invoke;
  emit?: (event: string, payload: unknown) => void;
}

export interface AndroidBrowserPlugin {
  open(options: { url: string }): Promise<void> | void;
}

/** What the page relies on of the Android wrapper's bridge object. */
export interface AndroidBridge {
  isNativePlatform?: () => boolean;
  plugins?: {
    Browser?: AndroidBrowserPlugin;
    [name: string]: unknown;
  };
}

declare global {
  interface Window {
    qvHost?: DesktopHostBridge;
    qvHostLink?: DesktopHostLink;
    qvAndroid?: AndroidBridge;
  }
}

function fn(value: unknown): Invoke | undefined {
  return typeof value === 'function' ? (value as Invoke) : undefined;
}

/** The host's invoke function, looked up afresh at every call; undefined outside the desktop host. */
export function getInvoke(): Invoke | undefined {
  if (typeof window === 'undefined') return undefined;
  const host = window.qvHost;
  return (
    fn(host?.core?.invoke) ?? fn(host?.invoke) ?? fn(host?.legacy?.invoke) ?? fn(window.qvHostLink?.invoke)
  );
}

/** The host's event listener registration, when the bridge offers one. */
export function getListen(): Listen | undefined {
  if (typeof window === 'undefined') return undefined;
  const listen = window.qvHost?.event?.listen;
  return typeof listen === 'function' ? listen : undefined;
}

/** True inside the desktop host: either of its two bridge objects is present. */
export function isDesktop(): boolean {
  if (typeof window === 'undefined') return false;
  return window.qvHost != null || window.qvHostLink != null;
}

/** The Android wrapper's bridge object when it is present and reports a native platform. */
export function androidBridge(): AndroidBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.qvAndroid;
  if (!bridge || typeof bridge.isNativePlatform !== 'function') return null;
  try {
    return bridge.isNativePlatform() ? bridge : null;
  } catch {
    return null;
  }
}

/** True inside the Android wrapper. */
export function isNativeApp(): boolean {
  return androidBridge() !== null;
}

/** What is being left: a sign-out, or the desktop program closing. */
export type LeaveKind = 'logout' | 'exit';
/** Runs before leaving; answers true to go on, false to stay. */
export type BeforeLeaveHook = (kind: LeaveKind) => Promise<boolean>;

let beforeLeave: BeforeLeaveHook | null = null;

/** Sets the one before-leave hook (the leave guard installs it), or removes it. */
export function setBeforeLeave(hook: BeforeLeaveHook | null | undefined): void {
  beforeLeave = hook ?? null;
}

/** Runs the before-leave hook; true when none is set. */
export async function runBeforeLeave(kind: LeaveKind): Promise<boolean> {
  return beforeLeave ? beforeLeave(kind) : true;
}

/** Standard base64 of the text's UTF-8 bytes. */
export function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/**
 * Sends a text file (a label printer's commands) to an installed printer through the desktop
 * host; an empty printer name means the system's default printer. Outside the host, or when the
 * printer refuses the job, the file is downloaded instead.
 */
export async function printRaw(text: string, fileName: string, printer = ''): Promise<'sent' | 'downloaded'> {
  const invoke = getInvoke();
  if (invoke) {
    try {
      await invoke('print_raw', { printer, data: utf8Base64(text) });
      return 'sent';
    } catch (error) {
      console.warn('print_raw failed, downloading instead', error);
    }
  }
  saveBlob(new Blob([text], { type: 'text/plain;charset=utf-8' }), fileName);
  return 'downloaded';
}

/** Listens to a host event through the bridge's event namespace; answers the removal function, or nothing outside the host. */
export async function listenHost(event: string, callback: (payload: unknown) => void): Promise<Unlisten | undefined> {
  const listen = getListen();
  if (!listen) return undefined;
  const off = await listen(event, callback);
  return typeof off === 'function' ? off : undefined;
}
