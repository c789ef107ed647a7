// Rendered message content: the core's render tree turned into DOM nodes. Every string of the
// tree is set as text or as an attribute, never as markup. A node the page does not know, or one
// that is malformed, draws nothing; a failure while drawing shows the error text.
import type { ComponentChildren } from 'preact';
import { useEffect, useErrorBoundary, useMemo, useState } from 'preact/hooks';
import type {
  AlertNode, EmojiNode, HeadingNode, JumpNode, LinkNode, ListNode, MentionNode, RenderContent, RenderNode, SpoilerNode, TimeNode,
} from '../protocol';
import { renderTexts } from '../texts';
import { CodeBlock } from './CodeBlock';
import { ContentLink, JumpLink } from './ContentLinks';
import { ContentScope, optionalText, text } from './ContentScope';
import type { ContentScopeValue } from './ContentScope';
import { Emoji } from './Emoji';
import { ClockIcon, alertIcon } from './Icons';
import { Mention } from './Mention';
import { Spoiler } from './Spoiler';

const ALERT_KINDS = new Set(['note', 'tip', 'important', 'warning', 'caution']);
const TENSES = new Set(['past', 'today', 'future']);

function nodesOf(value: unknown): RenderNode[] {
  return Array.isArray(value) ? value : [];
}

function drawAll(nodes: unknown): ComponentChildren {
  return nodesOf(nodes).map((node, index) => draw(node, index));
}

function Heading({ node }: { node: HeadingNode }) {
  const level = Math.min(Math.max(Math.trunc(Number(node.l)) || 1, 1), 4);
  // Inside a message a heading sits below the page's own headings.
  const Tag = (['h3', 'h4', 'h5', 'h6'] as const)[level - 1];
  return <Tag class={`content-heading content-heading-${level}`} id={optionalText(node.id)}>{drawAll(node.c)}</Tag>;
}

function Alert({ node }: { node: AlertNode }) {
  const kind = ALERT_KINDS.has(node.k) ? node.k : 'note';
  return (
    <div class={`alert alert-${kind}`} role="note">
      <div class="alert-title">{alertIcon(kind)}<span>{text(node.title)}</span></div>
      {drawAll(node.c)}
    </div>
  );
}

function List({ node }: { node: ListNode }) {
  const items = nodesOf(node.items).map((item, index) => <li key={index}>{drawAll(item)}</li>);
  if (!node.ol) return <ul class="content-list">{items}</ul>;
  const start = Number.isFinite(Number(node.start)) ? Math.trunc(Number(node.start)) : 1;
  const width = Math.min(Math.max(Math.trunc(Number(node.w)) || 1, 1), 20);
  // The numbers' column is as wide as the largest number.
  return <ol class="content-list" start={start} style={{ '--digits': String(width) }}>{items}</ol>;
}

function Timestamp({ node }: { node: TimeNode }) {
  const tense = TENSES.has(node.tense) ? node.tense : 'past';
  const tip = text(node.tip);
  const relative = text(node.rel);
  return (
    <time class={`timestamp timestamp-${tense}`} title={relative ? `${tip}\n${relative}` : tip || undefined}>
      <ClockIcon /> {text(node.v)}
    </time>
  );
}

function draw(node: RenderNode, key: number): ComponentChildren {
  if (typeof node === 'string') return node;
  if (typeof node !== 'object' || node === null) return null;
  switch (node.t) {
    case 'b': return <strong key={key}>{drawAll(node.c)}</strong>;
    case 'i': return <em key={key}>{drawAll(node.c)}</em>;
    case 'u': return <u key={key}>{drawAll(node.c)}</u>;
    case 's': return <s key={key}>{drawAll(node.c)}</s>;
    case 'sub': return <small key={key} class="subtext">{drawAll(node.c)}</small>;
    case 'quote': return <blockquote key={key} class="quote">{drawAll(node.c)}</blockquote>;
    case 'spoiler': return <Spoiler key={key} node={node as SpoilerNode}>{drawAll(node.c)}</Spoiler>;
    case 'h': return <Heading key={key} node={node as HeadingNode} />;
    case 'alert': return <Alert key={key} node={node as AlertNode} />;
    case 'list': return <List key={key} node={node as ListNode} />;
    case 'code': return <code key={key} class="inline-code">{text(node.v)}</code>;
    case 'pre': return <CodeBlock key={key} code={text(node.v)} language={optionalText(node.lang)} tex={node.tex === true} />;
    case 'link': return <ContentLink key={key} node={node as LinkNode}>{drawAll(node.c)}</ContentLink>;
    case 'jump': return <JumpLink key={key} node={node as JumpNode} />;
    case 'mention': return <Mention key={key} node={node as MentionNode} />;
    case 'emoji': return <Emoji key={key} node={node as EmojiNode} />;
    case 'time': return <Timestamp key={key} node={node as TimeNode} />;
    default: return null;
  }
}

// The top-level nodes, drawn inside the content's error boundary.
function Nodes({ nodes }: { nodes: unknown }) {
  return <>{drawAll(nodes)}</>;
}

function isContent(value: unknown): value is RenderContent {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The whole content of one message (or reply preview). `channelId` is the channel it was sent
// in, for the links it holds.
export function Content({ content, channelId, className }: { content: RenderContent; channelId?: string; className?: string }) {
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const [failure, resetFailure] = useErrorBoundary((error: unknown) => console.error('Error rendering content', error));
  // New content gets a new try.
  useEffect(() => {
    if (failure) resetFailure();
  }, [content]);
  const valid = isContent(content);
  const texts = renderTexts();
  const inert = valid && content.inert === true;
  const jumbo = valid && content.jumbo === true;
  const scope = useMemo<ContentScopeValue>(() => ({
    inert, jumbo, channelId, texts, revealed,
    reveal: (group: string) => setRevealed((previous) => (previous.has(group) ? previous : new Set([...previous, group]))),
  }), [inert, jumbo, channelId, texts, revealed]);
  const classes = [className ?? 'message-content'];
  if (valid && content.clamp) classes.push('content-clamp');
  if (inert) classes.push('content-inert');
  if (jumbo) classes.push('content-jumbo');
  const error = !valid ? texts.renderError : typeof content.error === 'string' ? content.error : failure ? texts.renderError : undefined;
  if (error !== undefined) {
    return (
      <div class={`${classes.join(' ')} content-error`}>{error}</div>
    );
  }
  return (
    <ContentScope.Provider value={scope}>
      <div class={classes.join(' ')}><Nodes nodes={content.c} /></div>
    </ContentScope.Provider>
  );
}
