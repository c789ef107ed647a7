// What every node of one piece of rendered content shares: whether it is inert or jumbo, the
// channel it belongs to, the fixed texts and the spoiler groups revealed so far.
import { createContext } from 'preact';
import type { RenderTexts } from '../protocol';
import { FALLBACK_TEXTS } from '../texts';

export interface ContentScopeValue {
  inert: boolean;
  jumbo: boolean;
  channelId?: string;
  texts: RenderTexts;
  revealed: ReadonlySet<string>;
  reveal(group: string): void;
}

export const ContentScope = createContext<ContentScopeValue>({
  inert: false,
  jumbo: false,
  texts: FALLBACK_TEXTS,
  revealed: new Set(),
  reveal: () => undefined,
});

export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// An address the page may hand to the DOM as a link target: only web addresses, so that a
// click the page does not catch (a middle click, a drag) can never run a script.
export function webAddress(value: unknown): string | undefined {
  return typeof value === 'string' && /^https?:\/\//i.test(value) ? value : undefined;
}

// A client path ("/channels/…"), never one that leaves the origin.
export function clientPath(value: unknown): string | undefined {
  return typeof value === 'string' && value.startsWith('/') && !value.startsWith('//') ? value : undefined;
}
