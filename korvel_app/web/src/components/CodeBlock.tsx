// A code block with its language highlighted (when the highlighter knows it) and a copy button.
import hljs from 'highlight.js/lib/common';
import { useMemo, useState } from 'preact/hooks';

export function CodeBlock({ language, text }: { language?: string; text: string }) {
  const [copied, setCopied] = useState(false);
  const tokens = useMemo(() => {
    if (!language || !hljs.getLanguage(language)) return null;
    try {
      return hljs.highlight(text, { language, ignoreIllegals: true });
    } catch {
      return null;
    }
  }, [language, text]);
  const copy = () => {
    void navigator.clipboard?.writeText(text).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    }, () => undefined);
  };
  return (
    <div class="code-block">
      <button type="button" class="code-copy" onClick={copy}>{copied ? 'Copied!' : 'Copy code'}</button>
      <pre><code class={language ? `language-${language}` : undefined}>{tokens ? <Highlighted emitterTree={tokens} /> : text}</code></pre>
    </div>
  );
}

interface HighlightNode {
  scope?: string;
  children: (string | HighlightNode)[];
}

// The highlighter's token tree drawn as spans; its HTML output is never used, so the code's text
// stays text.
function Highlighted({ emitterTree }: { emitterTree: ReturnType<typeof hljs.highlight> }) {
  const root = (emitterTree._emitter as unknown as { root?: HighlightNode }).root;
  if (!root) return <>{emitterTree.code ?? ''}</>;
  const draw = (node: string | HighlightNode, key: number): preact.ComponentChild =>
    typeof node === 'string'
      ? node
      : <span key={key} class={node.scope ? `hljs-${node.scope.split('.')[0]}` : undefined}>{node.children.map(draw)}</span>;
  return <>{root.children.map(draw)}</>;
}
