// A message's rendered content: render nodes of the core turned into DOM nodes. User text is
// only ever set as text, never as markup.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { perform } from '../client';
import type { RenderNode } from '../protocol';
import { ClockIcon } from './Icons';
import { CodeBlock } from './CodeBlock';

function children(nodes: RenderNode[] | undefined, revealed: Set<string>, reveal: (group: string) => void): ComponentChildren {
  return (nodes ?? []).map((node, index) => <Node key={index} node={node} revealed={revealed} reveal={reveal} />);
}

function str(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function Node({ node, revealed, reveal }: { node: RenderNode; revealed: Set<string>; reveal: (group: string) => void }) {
  const inner = () => children(node.c, revealed, reveal);
  switch (node.k) {
    case 'text': return <>{node.t}</>;
    case 'br': return <br />;
    case 'strong': return <strong>{inner()}</strong>;
    case 'em': return <em>{inner()}</em>;
    case 'u': return <u>{inner()}</u>;
    case 's': return <s>{inner()}</s>;
    case 'subtext': return <small class="subtext">{inner()}</small>;
    case 'seq': return <>{inner()}</>;
    case 'code': return <code class="inline-code">{node.t}</code>;
    case 'codeBlock': return <CodeBlock language={str(node.lang)} text={node.t ?? ''} />;
    case 'quote': return <blockquote class="quote">{inner()}</blockquote>;
    case 'heading': {
      const level = Math.min(Math.max(Number(node.level) || 1, 1), 4);
      const Tag = `h${level + 2}` as 'h3';
      return <Tag class="content-heading" id={str(node.anchor)}>{inner()}</Tag>;
    }
    case 'list': {
      const items = (node.c ?? []).map((item, index) => <li key={index}>{children(item.c, revealed, reveal)}</li>);
      return node.ordered
        ? <ol start={Number(node.start) || 1} style={{ '--digits': String(node.digits ?? 1) }}>{items}</ol>
        : <ul>{items}</ul>;
    }
    case 'alert': return (
      <div class={`alert alert-${str(node.type) ?? 'note'}`} role="note">
        <div class="alert-title">{str(node.title) ?? 'Note'}</div>
        {inner()}
      </div>
    );
    case 'spoiler': {
      const group = str(node.group) ?? '';
      const shown = node.shown === true || revealed.has(group);
      if (shown) return <span class={`spoiler spoiler-shown${node.block ? ' spoiler-block' : ''}`}>{inner()}</span>;
      return (
        <span class={`spoiler${node.block ? ' spoiler-block' : ''}`} role="button" tabIndex={0}
          aria-label="Click to reveal spoiler" onClick={() => reveal(group)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault();
              reveal(group);
            }
          }}>
          <span aria-hidden="true">{inner()}</span>
        </span>
      );
    }
    case 'mention': {
      const color = str(node.color);
      return (
        <span class={`mention mention-${str(node.kind) ?? 'user'}`} style={color ? { '--mention-color': color } : undefined}>
          {node.t}
        </span>
      );
    }
    case 'channel': {
      const path = str(node.path);
      return path
        ? <a class="mention mention-channel" href={path} onClick={(event) => { event.preventDefault(); perform('navigate', { path }); }}>{node.t}</a>
        : <span class="mention mention-channel">{node.t}</span>;
    }
    case 'emoji': {
      const url = str(node.url);
      const size = node.jumbo ? 48 : 22;
      if (!url) return <span class={`emoji-text${node.jumbo ? ' emoji-jumbo' : ''}`} title={str(node.name)}>{node.t}</span>;
      return <img class={`emoji${node.jumbo ? ' emoji-jumbo' : ''}`} src={url} alt={str(node.name)} title={str(node.name)} width={size} height={size} />;
    }
    case 'timestamp': return (
      <span class={`timestamp timestamp-${str(node.tense) ?? 'past'}`} title={str(node.title)}>
        <ClockIcon /> {node.t}
      </span>
    );
    case 'link': {
      const url = str(node.url) ?? '';
      const path = str(node.path);
      return (
        <a class="link" href={path ?? url} title={url} rel="noreferrer noopener" target={path ? undefined : '_blank'}
          onClick={(event) => {
            event.preventDefault();
            if (path) perform('navigate', { path });
            else perform('openLink', { url });
          }}>
          {node.c ? inner() : url}
        </a>
      );
    }
    default: return <>{node.t ?? inner()}</>;
  }
}

// The whole content of one message; revealing a spoiler reveals every spoiler of its group.
export function Content({ nodes, className }: { nodes: RenderNode[]; className?: string }) {
  const [revealed, setRevealed] = useState<Set<string>>(new Set());
  const reveal = (group: string) => setRevealed(new Set([...revealed, group]));
  return <div class={className ?? 'message-content'}>{children(nodes, revealed, reveal)}</div>;
}
