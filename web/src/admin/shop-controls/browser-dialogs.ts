// The browser's own prompt and alert, behind one object so that tests can answer them.

export interface BrowserDialogs {
  /** The typed answer, or null when cancelled. */
  prompt(message: string, initial?: string): string | null;
  alert(message: string): void;
}

export const browserDialogs: BrowserDialogs = {
  prompt: (message, initial) => window.prompt(message, initial),
  alert: (message) => window.alert(message),
};
