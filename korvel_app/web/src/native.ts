// The page's side of the shell's bridge: the shell's commands and events, window controls and
// the platform. Outside the shell (a plain browser) none of it exists and the page says so.

interface ShellInternals {
  invoke(command: string, args: unknown): Promise<unknown>;
  transformCallback(handler: (message: ShellEvent) => void): number;
  unregisterCallback(id: number): void;
}

export interface ShellEvent {
  event: string;
  payload: unknown;
}

declare global {
  interface Window {
    __SHELL_INTERNALS__?: ShellInternals;
    __SHELL_OS__?: { platform?: string };
  }
}

export function isShell(): boolean {
  return typeof window !== 'undefined' && window.__SHELL_INTERNALS__ !== undefined;
}

function shell(): ShellInternals {
  const internals = window.__SHELL_INTERNALS__;
  if (!internals) throw new Error('Not inside the desktop shell');
  return internals;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return shell().invoke(command, args) as Promise<T>;
}

// Follows a shell event; resolves to the function that stops following it.
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const callback = shell().transformCallback((message) => handler(message.payload));
  const eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  return () => {
    shell().unregisterCallback(callback);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

export type Platform = 'linux' | 'windows' | 'macos' | 'unknown';

export function normalizePlatform(text: string | undefined | null): Platform {
  const value = String(text ?? '').toLowerCase();
  if (value.startsWith('mac') || value.startsWith('darwin')) return 'macos';
  if (value.startsWith('win')) return 'windows';
  if (value.includes('linux')) return 'linux';
  return 'unknown';
}

export function platform(): Platform {
  if (isShell() && window.__SHELL_OS__?.platform) return normalizePlatform(window.__SHELL_OS__.platform);
  return normalizePlatform(navigator.platform);
}

export interface WindowControls {
  minimize(): void;
  toggleMaximize(): void;
  close(): void;
  onMaximizeChange(callback: (maximized: boolean) => void): () => void;
}

export function windowControls(): WindowControls | null {
  if (!isShell()) return null;
  const quiet = (command: string) => void invoke(command).catch(() => undefined);
  return {
    minimize: () => quiet('window_minimize'),
    toggleMaximize: () => quiet('window_toggle_maximize'),
    close: () => quiet('window_close'),
    onMaximizeChange(callback) {
      let stop: (() => void) | null = null;
      let disposed = false;
      listen('desktop:maximize-changed', (payload) => {
        if (!disposed) callback(payload === true);
      }).then((unlisten) => {
        if (disposed) unlisten();
        else stop = unlisten;
      }, () => undefined);
      return () => {
        disposed = true;
        stop?.();
      };
    },
  };
}

// Opens an outside address in the system browser (the shell checks the scheme).
export function openExternal(url: string): Promise<void> {
  if (!isShell()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return Promise.resolve();
  }
  return invoke('open_external', { url }).then(() => undefined);
}
