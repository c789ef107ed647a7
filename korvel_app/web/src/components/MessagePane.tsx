// The main column: the channel's header, its messages (older pages load when scrolled to the
// top; the view stays where the user left it) and the composer.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { app, perform } from '../client';
import type { MessageList } from '../client';
import type { MessageRow } from '../protocol';
import { Avatar } from './Avatar';
import { Content } from './Content';
import { channelIcon } from './Icons';

// The path of a replied-to message in the channel shown, from the current route's place (a
// guild or "@me"); none when the route is not that channel's.
function replyPath(route: string | undefined, channelId: string, messageId: string | undefined): string | undefined {
  if (!route || !messageId || !/^\d+$/.test(messageId)) return undefined;
  const match = /^\/channels\/([^/]+)\/(\d+)(?:\/|$)/.exec(route);
  return match && match[2] === channelId ? `/channels/${match[1]}/${channelId}/${messageId}` : undefined;
}

function Reply({ reply, channelId }: { reply: NonNullable<MessageRow['reply']>; channelId: string }) {
  if (reply.state === 'DELETED') return <div class="reply reply-missing">Original message was deleted</div>;
  if (reply.state !== 'LOADED' || !reply.author) return <div class="reply reply-missing">Message could not be loaded</div>;
  const path = replyPath(app.value?.route, channelId, reply.id);
  const body = (
    <>
      <span class="reply-author" style={reply.authorColor ? { color: reply.authorColor } : undefined}>{reply.author}</span>
      {reply.content && <Content content={reply.content} className="reply-content" />}
    </>
  );
  if (!path) return <div class="reply">{body}</div>;
  // The preview itself is inert; a click on it jumps to the replied-to message.
  const jump = () => perform('navigate', { path });
  return (
    <div class="reply reply-jump" role="button" tabIndex={0} aria-label={`Jump to the reply from ${reply.author}`}
      onClick={jump}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          jump();
        }
      }}>
      {body}
    </div>
  );
}

function Message({ row, channelId }: { row: MessageRow; channelId: string }) {
  if (row.kind === 'separator') {
    return <div class="date-separator" role="separator" aria-label={row.label}><span>{row.label}</span></div>;
  }
  const author = row.author!;
  const classes = ['message'];
  if (row.groupStart) classes.push('message-group-start');
  if (row.state === 'SENDING') classes.push('message-pending');
  if (row.state === 'FAILED') classes.push('message-failed');
  if (row.mentioned) classes.push('message-mentioned');
  if (row.highlighted) classes.push('message-highlighted');
  if (row.system) classes.push('message-system');
  return (
    <article class={classes.join(' ')} id={`message-${row.id}`} data-message-id={row.id} aria-label={`${author.name} ${row.timeTitle ?? ''}`}>
      {row.reply && <Reply reply={row.reply} channelId={channelId} />}
      <div class="message-gutter">
        {row.groupStart
          ? <Avatar name={author.name} initials={author.initials} color={author.avatarColor} src={author.avatar} size={40} />
          : <time class="message-hover-time" title={row.timeTitle}>{row.time}</time>}
      </div>
      <div class="message-body">
        {row.groupStart && (
          <header class="message-header">
            <span class="message-author" style={author.color ? { color: author.color } : undefined}>{author.name}</span>
            <time class="message-time" title={row.timeTitle}>{row.time}</time>
          </header>
        )}
        {row.content && <Content content={row.content} channelId={channelId} />}
        {row.edited && <span class="message-edited">(edited)</span>}
        {row.attachments && row.attachments.length > 0 && (
          <div class="attachments">
            {row.attachments.map((attachment) => attachment.image
              ? <a key={attachment.id} class="attachment-image" href={attachment.url} target="_blank" rel="noreferrer noopener">
                  <img src={attachment.url} alt={attachment.filename} loading="lazy"
                    width={attachment.width} height={attachment.height} />
                </a>
              : <a key={attachment.id} class="attachment-file" href={attachment.url} target="_blank" rel="noreferrer noopener">
                  <span class="attachment-name">{attachment.filename}</span>
                  <span class="attachment-size">{attachment.size}</span>
                </a>)}
          </div>
        )}
        {row.reactions && row.reactions.length > 0 && (
          <div class="reactions" aria-label="Reactions">
            {row.reactions.map((reaction) => (
              <span key={`${reaction.emoji.name}:${reaction.emoji.id ?? ''}`} class={`reaction${reaction.me ? ' reaction-me' : ''}`}
                title={`:${reaction.emoji.name}:`}>
                {reaction.emoji.url ? <img src={reaction.emoji.url} alt={reaction.emoji.name} width={16} height={16} /> : reaction.emoji.name}
                <span class="reaction-count">{reaction.count}</span>
              </span>
            ))}
          </div>
        )}
        {row.state === 'FAILED' && (
          <div class="message-failure" role="alert">Message failed to send.</div>
        )}
      </div>
    </article>
  );
}

function Composer({ channelId, enabled, placeholder }: { channelId: string; enabled: boolean; placeholder: string }) {
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    setText('');
    area.current?.focus();
  }, [channelId]);
  const send = () => {
    const content = text.trim();
    if (!content) return;
    perform('sendMessage', { channelId, content });
    setText('');
  };
  return (
    <form class="composer" onSubmit={(event) => { event.preventDefault(); send(); }}>
      <textarea ref={area} class="composer-input" rows={1} value={text} disabled={!enabled} placeholder={placeholder}
        aria-label={placeholder} maxLength={4000}
        onInput={(event) => setText((event.target as HTMLTextAreaElement).value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
            event.preventDefault();
            send();
          }
        }} />
    </form>
  );
}

export function MessagePane({ list }: { list: MessageList | null }) {
  const scroller = useRef<HTMLDivElement>(null);
  const stickToBottom = useRef(true);
  const previousHeight = useRef(0);
  const view = list?.view;
  const rows = view ? view.order.map((id) => list!.rows.get(id)).filter((row): row is MessageRow => row !== undefined) : [];

  // Stays at the bottom only when the user was there; keeps the place when older rows arrive.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    if (view?.jumpTarget) {
      // Found by its data attribute: a heading's anchor in some message may use the same id.
      const target = view.jumpTarget;
      Array.from(element.querySelectorAll<HTMLElement>('[data-message-id]'))
        .find((row) => row.dataset.messageId === target)?.scrollIntoView({ block: 'center' });
    } else if (stickToBottom.current) {
      element.scrollTop = element.scrollHeight;
    } else if (element.scrollTop < 50 && previousHeight.current > 0) {
      element.scrollTop += element.scrollHeight - previousHeight.current;
    }
    previousHeight.current = element.scrollHeight;
  });
  useEffect(() => {
    stickToBottom.current = true;
    previousHeight.current = 0;
  }, [view?.channelId]);

  if (!view || !view.channelId || !view.header) {
    return (
      <main class="main-column empty-main" aria-label="Messages">
        <div class="empty-state">Pick a conversation or a channel to start.</div>
      </main>
    );
  }
  const onScroll = () => {
    const element = scroller.current!;
    stickToBottom.current = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
    if (element.scrollTop < 200 && view.hasMoreBefore && !view.loading) {
      perform('loadOlder', { channelId: view.channelId! });
    }
    if (stickToBottom.current && view.hasMoreAfter && !view.loading) {
      perform('loadNewer', { channelId: view.channelId! });
    }
  };
  return (
    <main class="main-column" aria-label={`${view.header.title} messages`}>
      <header class="channel-header">
        <span class="channel-header-icon">{channelIcon(view.header.type)}</span>
        <h1 class="channel-header-title">{view.header.title}</h1>
        {view.header.topic && <span class="channel-header-topic" title={view.header.topic}>{view.header.topic}</span>}
      </header>
      <div class="message-scroller" ref={scroller} onScroll={onScroll} role="log" aria-live="polite" aria-relevant="additions">
        {view.hasMoreBefore
          ? <div class="history-loading" role="status">{view.loading ? 'Loading older messages…' : ''}</div>
          : view.ready && <div class="channel-start">This is the beginning of {view.header.title}.</div>}
        {rows.map((row) => <Message key={row.id} row={row} channelId={view.channelId!} />)}
      </div>
      {view.hasMoreAfter && (
        <button type="button" class="jump-to-present" onClick={() => perform('jumpToPresent', { channelId: view.channelId! })}>
          Jump to present
        </button>
      )}
      {view.composer && <Composer channelId={view.channelId} enabled={view.composer.enabled} placeholder={view.composer.placeholder} />}
    </main>
  );
}
