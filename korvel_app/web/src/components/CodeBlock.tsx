// A code block: its language highlighted when the highlighter knows it, a formula block shown as
// its source in a formula style, and a copy button ("Copy code", "Copied!" for two seconds).
import hljs from 'highlight.js/lib/common';
import type { ComponentChild } from 'preact';
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ContentScope } from './ContentScope';

const COPIED_MS = 2000;

interface HighlightNode {
  scope?: string;
  children: (string | HighlightNode)[];
}

function isHighlightNode(value: unknown): value is HighlightNode {
  return typeof value === 'object' && value !== null && Array.isArray((value as HighlightNode).children);
}

// The classes the highlighter gives a scope: "language-x" for an embedded language, "hljs-a b_"
// for a tiered scope "a.b".
function scopeClass(scope: string | undefined): string | undefined {
  if (!scope) return undefined;
  if (scope.startsWith('language:')) return scope.replace('language:', 'language-');
  const [first, ...rest] = scope.split('.');
  return [`hljs-${first}`, ...rest.map((piece, index) => `${piece}${'_'.repeat(index + 1)}`)].join(' ');
}

function textOf(node: string | HighlightNode): string {
  return typeof node === 'string' ? node : node.children.map(textOf).join('');
}

function draw(node: string | HighlightNode, key: number): ComponentChild {
  return typeof node === 'string'
    ? node
    : <span key={key} class={scopeClass(node.scope)}>{node.children.map(draw)}</span>;
}

// The highlighter's token tree drawn as spans around text nodes; its HTML output is never used,
// so the code stays text. A tree that does not spell the code exactly is not trusted.
function highlight(code: string, language: string | undefined): ComponentChild[] | null {
  if (!language || !hljs.getLanguage(language)) return null;
  try {
    const result = hljs.highlight(code, { language, ignoreIllegals: true });
    const root = (result as unknown as { _emitter?: { root?: unknown } })._emitter?.root;
    if (!isHighlightNode(root) || textOf(root) !== code) return null;
    return root.children.map(draw);
  } catch (error) {
    console.warn('Highlighting failed', error);
    return null;
  }
}

export function CodeBlock({ code, language, tex }: { code: string; language?: string; tex?: boolean }) {
  const { texts, inert } = useContext(ContentScope);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const highlighted = useMemo(() => (tex ? null : highlight(code, language)), [code, language, tex]);
  const copy = () => {
    void navigator.clipboard?.writeText(code).then(() => {
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    }, () => undefined);
  };
  return (
    <div class={`code-block${tex ? ' code-block-tex' : ''}`}>
      {!inert && <button type="button" class="code-copy" onClick={copy} aria-live="polite">{copied ? texts.copied : texts.copyCode}</button>}
      <pre><code class={tex ? 'tex-formula' : highlighted ? `hljs language-${language}` : undefined}>{highlighted ?? code}</code></pre>
    </div>
  );
}
