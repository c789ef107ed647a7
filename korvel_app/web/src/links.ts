// Following a link of rendered content: the core decides what the link does and the page shows
// what it answers (nothing for a route or an opened browser, else the warning or a notice).
import { act, actionError } from './client';
import { pageDialog, settingsOpen } from './dialogs';
import type { OpenLinkOutcome } from './protocol';
import { renderTexts } from './texts';

function openLinkArgs(url: string, channelId: string | undefined, extra: Record<string, unknown> = {}) {
  return channelId ? { url, channelId, ...extra } : { url, ...extra };
}

function report(error: unknown): void {
  actionError.value = error instanceof Error ? error.message : String(error);
}

function notYetAvailable(what: string, returnFocus: HTMLElement | null | undefined): void {
  pageDialog.value = {
    kind: 'notice', title: 'Not available yet', body: `Opening ${what} isn't available in Nerix Desktop yet.`,
    confirm: 'Okay', returnFocus,
  };
}

function showOutcome(result: OpenLinkOutcome | null | undefined, url: string, channelId: string | undefined,
  returnFocus: HTMLElement | null | undefined): void {
  const texts = renderTexts();
  switch (result?.outcome) {
    case 'warn':
      pageDialog.value = { kind: 'warn', url, host: typeof result.host === 'string' ? result.host : '', channelId, returnFocus };
      break;
    case 'denied':
      pageDialog.value = { kind: 'notice', ...texts.denied, returnFocus };
      break;
    case 'secret':
      pageDialog.value = { kind: 'notice', ...texts.secret, returnFocus };
      break;
    case 'devSettings':
      settingsOpen.value = true;
      break;
    case 'invite':
      notYetAvailable('invites', returnFocus);
      break;
    case 'theme':
      notYetAvailable('themes', returnFocus);
      break;
    default:
      // "route" and "opened" are done; "none" does nothing.
      break;
  }
}

// A click on a link. `returnFocus` gets the focus back when a dialog it opens closes.
export async function followLink(url: string, channelId?: string, returnFocus?: HTMLElement | null): Promise<void> {
  try {
    showOutcome(await act<OpenLinkOutcome>('openLink', openLinkArgs(url, channelId)), url, channelId, returnFocus);
  } catch (error) {
    report(error);
  }
}

// "Visit Site" in the warning: the core opens the address, trusting its host first when asked.
export async function confirmLink(url: string, channelId: string | undefined, trustHost: boolean,
  returnFocus?: HTMLElement | null): Promise<void> {
  try {
    const result = await act<OpenLinkOutcome>('openLink', openLinkArgs(url, channelId, { confirmed: true, trustHost }));
    // Confirmed, the core does not warn again; anything else it answers is shown.
    if (result?.outcome !== 'warn') showOutcome(result, url, channelId, returnFocus);
  } catch (error) {
    report(error);
  }
}
