// The page's own dialogs that any view can open: the one shown over everything (a link's
// warning or notice) and the settings.
import { signal } from '@preact/signals';

export type PageDialog =
  // "External Link Warning" for `url`; `host` (may be empty) is the host the user can trust.
  | { kind: 'warn'; url: string; host: string; channelId?: string; returnFocus?: HTMLElement | null }
  // A notice with one button.
  | { kind: 'notice'; title: string; body: string; confirm: string; returnFocus?: HTMLElement | null };

export const pageDialog = signal<PageDialog | null>(null);
export const settingsOpen = signal(false);

export function closePageDialog(): void {
  pageDialog.value = null;
}
