// The fixed texts of rendered content. The core sends them with the app view; until it has, the
// page uses the same English texts so that content drawn before then still reads right.
import { app } from './client';
import type { RenderTexts } from './protocol';

const dialog = (title: string, body: string) => ({ title, body, confirm: 'Okay' });

export const FALLBACK_TEXTS: RenderTexts = {
  warn: {
    title: 'External Link Warning',
    heading: 'You are about to leave Nerix',
    body: 'External links can be dangerous. Please be careful.',
    destination: 'Destination URL:',
    trust: 'Always trust <0>{hostname}</0> — skip this warning next time',
    cancel: 'Cancel',
    confirm: 'Visit Site',
  },
  denied: dialog('Channel Access Denied', 'You do not have access to the channel where this message was sent.'),
  secret: dialog('Secret Link Found!', "You found a secret link, but it wasn't meant for you!"),
  missingConnect: dialog('Missing Permissions', "You don't have permission to connect to this voice channel."),
  spoiler: 'Click to reveal spoiler',
  copyCode: 'Copy code',
  copied: 'Copied!',
  emojiFailed: '(failed to load)',
  latexError: 'Error rendering LaTeX: {0}',
  unknownError: 'Unknown error',
  renderError: 'Error rendering content',
};

let cached: { sent: unknown; texts: RenderTexts } | null = null;

// The core's texts, each member checked: a missing or malformed one falls back alone. The same
// texts from the core give the same object.
export function renderTexts(): RenderTexts {
  const sent = app.value?.texts;
  if (cached === null || cached.sent !== sent) cached = { sent, texts: checkedTexts(sent) };
  return cached.texts;
}

function checkedTexts(value: unknown): RenderTexts {
  const sent = value as Partial<Record<keyof RenderTexts, unknown>> | undefined;
  if (!sent || typeof sent !== 'object') return FALLBACK_TEXTS;
  const pick = <K extends keyof RenderTexts>(key: K): RenderTexts[K] => {
    const value = sent[key];
    const fallback = FALLBACK_TEXTS[key];
    if (typeof fallback === 'string') return (typeof value === 'string' ? value : fallback) as RenderTexts[K];
    if (!value || typeof value !== 'object') return fallback;
    const merged: Record<string, string> = { ...(fallback as unknown as Record<string, string>) };
    for (const [member, text] of Object.entries(value)) if (typeof text === 'string' && member in merged) merged[member] = text;
    return merged as unknown as RenderTexts[K];
  };
  return {
    warn: pick('warn'), denied: pick('denied'), secret: pick('secret'), missingConnect: pick('missingConnect'),
    spoiler: pick('spoiler'), copyCode: pick('copyCode'), copied: pick('copied'), emojiFailed: pick('emojiFailed'),
    latexError: pick('latexError'), unknownError: pick('unknownError'), renderError: pick('renderError'),
  };
}

// One piece of a filled-in text; `marked` pieces stood between "<0>" and "</0>".
export interface TextPart {
  text: string;
  marked: boolean;
}

// Fills "{name}" placeholders and splits the text at its "<0>…</0>" marks. The result is only
// ever drawn as text, so a value that looks like markup stays text.
export function fillMarked(template: string, values: Record<string, string>): TextPart[] {
  const fill = (text: string) => text.replace(/\{(\w+)\}/g, (whole, name: string) => values[name] ?? whole);
  const parts: TextPart[] = [];
  let rest = template;
  while (rest.length > 0) {
    const open = rest.indexOf('<0>');
    const close = open < 0 ? -1 : rest.indexOf('</0>', open + 3);
    if (open < 0 || close < 0) {
      parts.push({ text: fill(rest), marked: false });
      break;
    }
    if (open > 0) parts.push({ text: fill(rest.slice(0, open)), marked: false });
    parts.push({ text: fill(rest.slice(open + 3, close)), marked: true });
    rest = rest.slice(close + 4);
  }
  return parts;
}

export function fill(template: string, values: Record<string, string>): string {
  return fillMarked(template, values).map((part) => part.text).join('');
}
