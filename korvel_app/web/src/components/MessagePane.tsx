// The main column: the channel's header, its messages (older pages load when scrolled to the
// top; the view stays where the user left it) and the composer.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { act, actionError, app, perform } from '../client';
import type { MessageList } from '../client';
import type { ComposerAttachmentView, ComposerView, MessageRow, PinsView, StickerView, UploadView } from '../protocol';
import { filesOf, handOverFiles, previews, releasePreviews } from '../uploads';
import { Avatar } from './Avatar';
import { Content } from './Content';
import { Dialog } from './Dialog';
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

// A few emoji to react with; the full picker comes with the composer's emoji picker.
const QUICK_REACTIONS = ['\u{1F44D}', '\u2764\uFE0F', '\u{1F602}', '\u{1F62E}', '\u{1F622}', '\u{1F389}', '\u{1F440}', '\u2705'];

function ReactionChooser({ channelId, messageId, onClose }: { channelId: string; messageId: string; onClose: () => void }) {
  return (
    <div class="reaction-chooser" role="menu" aria-label="Add Reaction"
      onKeyDown={(event) => { if (event.key === 'Escape') { event.stopPropagation(); onClose(); } }}>
      {QUICK_REACTIONS.map((emoji) => (
        <button key={emoji} type="button" role="menuitem" class="reaction-choice" aria-label={`React with ${emoji}`}
          onClick={() => {
            perform('message.react', { channelId, messageId, emoji: { name: emoji } });
            onClose();
          }}>{emoji}</button>
      ))}
    </div>
  );
}

// The stickers of the user's guilds, the channel's guild first; a click sends one (or keeps it
// for the next message while text or files wait).
function StickerChooser({ channelId, stickers, onClose }: { channelId: string; stickers: StickerView[]; onClose: () => void }) {
  return (
    <div class="sticker-chooser" role="menu" aria-label="Stickers"
      onKeyDown={(event) => { if (event.key === 'Escape') { event.stopPropagation(); onClose(); } }}>
      {stickers.map((sticker) => (
        <button key={sticker.id} type="button" role="menuitem" class="sticker-choice" title={sticker.name}
          aria-label={`Send sticker ${sticker.name}`}
          onClick={() => {
            perform('sticker.send', { channelId, stickerId: sticker.id });
            onClose();
          }}>
          <img src={sticker.url} alt={sticker.name} width={64} height={64} loading="lazy" />
        </button>
      ))}
    </div>
  );
}

// A local date and time an hour from now, as a datetime-local field holds it.
function anHourFromNow(): string {
  const at = new Date(Date.now() + 3600_000);
  at.setSeconds(0, 0);
  return new Date(at.getTime() - at.getTimezoneOffset() * 60_000).toISOString().slice(0, 16);
}

// Schedules the composer's message for a local time in the user's zone; lists what waits here.
function ScheduleDialog({ channelId, content, scheduled, onScheduled, onClose }: {
  channelId: string; content: string; scheduled: NonNullable<ComposerView['scheduled']>;
  onScheduled: () => void; onClose: () => void;
}) {
  const [at, setAt] = useState(anHourFromNow());
  const [busy, setBusy] = useState(false);
  const timezone = Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  useEffect(() => { perform('scheduled.fetch'); }, []);
  const submit = async () => {
    if (!at || !content.trim()) return;
    setBusy(true);
    try {
      // A refusal is shown by the core as a dialog; the text stays.
      const result = await act<{ ok?: boolean }>('scheduled.create', { channelId, content, localAt: at, timezone });
      if (result?.ok) {
        onScheduled();
        onClose();
      }
    } catch (error: unknown) {
      actionError.value = error instanceof Error ? error.message : String(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog labelledBy="schedule-title" onClose={onClose}>
      <form class="schedule-form" onSubmit={(event) => { event.preventDefault(); event.stopPropagation(); void submit(); }}>
        <h2 id="schedule-title" class="dialog-title-small">Schedule Message</h2>
        <div class="field">
          <label for="schedule-at">Send at ({timezone})</label>
          <input id="schedule-at" type="datetime-local" data-autofocus required value={at}
            onInput={(event) => setAt((event.target as HTMLInputElement).value)} />
        </div>
        {scheduled.length > 0 && (
          <ul class="scheduled-list" aria-label="Scheduled messages">
            {scheduled.map((item) => (
              <li key={item.id} class="scheduled-item">
                <time>{item.when}</time>
                <span title={item.content}>{item.content}</span>
                <button type="button" class="link-button" onClick={() => perform('scheduled.cancel', { id: item.id })}>Remove</button>
              </li>
            ))}
          </ul>
        )}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>Cancel</button>
          <button type="submit" class="button primary" disabled={busy || !content.trim() || !at}>Schedule</button>
        </div>
      </form>
    </Dialog>
  );
}

// The channel's pinned messages, newest pin first; older ones load at the end of the list.
function PinsPanel({ pins, channelId, route }: { pins: PinsView; channelId: string; route?: string }) {
  const place = route ? /^\/channels\/([^/]+)\//.exec(route)?.[1] : undefined;
  return (
    <section class="pins-panel" role="dialog" aria-label="Pinned Messages"
      onKeyDown={(event) => { if (event.key === 'Escape') perform('pins.close'); }}>
      <header class="pins-header">
        <h2>Pinned Messages</h2>
        <button type="button" class="icon-button" aria-label="Close" onClick={() => perform('pins.close')}>×</button>
      </header>
      <div class="pins-list"
        onScroll={(event) => {
          const list = event.currentTarget as HTMLElement;
          if (pins.hasMore && !pins.loading && list.scrollHeight - list.scrollTop - list.clientHeight < 100) {
            perform('pins.more', { channelId });
          }
        }}>
        {pins.items.map((pin) => (
          <article key={pin.id} class="pin" aria-label={`${pin.author.name} ${pin.time}`}>
            <header class="pin-header">
              <Avatar name={pin.author.name} initials={pin.author.initials} color={pin.author.avatarColor} src={pin.author.avatar} size={24} />
              <span class="message-author" style={pin.author.color ? { color: pin.author.color } : undefined}>{pin.author.name}</span>
              <time class="message-time">{pin.time}</time>
              {place && (
                <button type="button" class="link-button pin-jump"
                  onClick={() => perform('navigate', { path: `/channels/${place}/${channelId}/${pin.id}` })}>Jump</button>
              )}
            </header>
            {pin.content && <Content content={pin.content} channelId={channelId} />}
            {pin.files && pin.files.map((name) => <div key={name} class="pin-file">{name}</div>)}
          </article>
        ))}
        {pins.loading && <div class="history-loading" role="status">Loading pinned messages…</div>}
        {!pins.loading && pins.error && <div class="content-error" role="alert">{pins.error}</div>}
        {!pins.loading && !pins.error && pins.items.length === 0 && (
          <div class="empty-state">This channel doesn't have any pinned messages yet.</div>
        )}
      </div>
    </section>
  );
}

// A pending message's files on their way: name, size, a bar, and a way to stop it.
function UploadCard({ upload, channelId, nonce }: { upload: UploadView; channelId: string; nonce: string }) {
  return (
    <div class="upload-card" role="group" aria-label={`Uploading ${upload.filename}`}>
      <div class="upload-card-text">
        <span class="attachment-name">{upload.filename}</span>
        <span class="attachment-size">{upload.size}</span>
      </div>
      {upload.progress !== undefined && (
        <div class="upload-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={upload.progress}>
          <div class="upload-bar-fill" style={{ width: `${upload.progress}%` }} />
        </div>
      )}
      <button type="button" class="icon-button" aria-label="Cancel upload" title="Cancel upload"
        onClick={() => perform('upload.cancel', { channelId, nonce })}>×</button>
    </div>
  );
}

function Message({ row, channelId, upload }: { row: MessageRow; channelId: string; upload?: UploadView }) {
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
  // Any sent message can be replied to; the user's own can be edited and deleted (Shift skips
  // the question).
  const sent = row.state === 'SENT' && !row.system;
  const [choosing, setChoosing] = useState(false);
  // Reaction tooltips with the names of who reacted, by emoji, once asked for.
  const [tooltips, setTooltips] = useState<Record<string, string>>({});
  return (
    <article class={classes.join(' ')} id={`message-${row.id}`} data-message-id={row.id} aria-label={`${author.name} ${row.timeTitle ?? ''}`}>
      {sent && row.editing === undefined && (
        <div class="message-actions" role="toolbar" aria-label="Message actions">
          <button type="button" class="icon-button" aria-label="Add Reaction" title="Add Reaction" aria-expanded={choosing}
            onClick={() => setChoosing(!choosing)}>
            <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M12 2a10 10 0 1 0 10 10h-2a8 8 0 1 1-8-8V2Zm-3.5 8a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3Zm7 0a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3ZM12 18a5 5 0 0 0 4.6-3H7.4A5 5 0 0 0 12 18Zm7-16v3h3v2h-3v3h-2V7h-3V5h3V2h2Z" /></svg>
          </button>
          <button type="button" class="icon-button" aria-label="Reply" title="Reply"
            onClick={() => perform('message.reply', { channelId, messageId: row.id, mention: true })}>
            <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M10 9V5l-7 7 7 7v-4.1c5 0 8.5 1.6 11 5.1-1-5-4-10-11-11Z" /></svg>
          </button>
          {row.own && (
            <button type="button" class="icon-button" aria-label="Edit" title="Edit"
              onClick={() => perform('message.startEdit', { channelId, messageId: row.id })}>
              <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M3 17.2V21h3.8l11-11-3.8-3.8-11 11Zm17.7-10.1a1 1 0 0 0 0-1.4l-2.4-2.4a1 1 0 0 0-1.4 0l-1.8 1.8 3.8 3.8 1.8-1.8Z" /></svg>
            </button>
          )}
          {row.own && (
            <button type="button" class="icon-button" aria-label="Delete Message" title="Delete Message"
              onClick={(event) => perform('message.delete', { channelId, messageId: row.id, skipConfirmation: event.shiftKey })}>
              <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M9 3h6l1 2h4v2H4V5h4l1-2Zm-3 6h12l-1 12H7L6 9Z" /></svg>
            </button>
          )}
        </div>
      )}
      {choosing && <ReactionChooser channelId={channelId} messageId={row.id} onClose={() => setChoosing(false)} />}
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
        {row.editing !== undefined
          ? <EditInPlace key={`edit:${row.id}`} channelId={channelId} messageId={row.id} initial={row.editing} />
          : row.content && <Content content={row.content} channelId={channelId} />}
        {row.edited && <span class="message-edited">(edited)</span>}
        {row.upload && upload && <UploadCard upload={upload} channelId={channelId} nonce={row.upload} />}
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
        {row.stickers && row.stickers.map((sticker) => (
          <img key={sticker.id} class="sticker" src={sticker.url} alt={sticker.name} title={sticker.name}
            width={160} height={160} loading="lazy" />
        ))}
        {row.reactions && row.reactions.length > 0 && (
          <div class="reactions" aria-label="Reactions">
            {row.reactions.map((reaction) => {
              const emoji = reaction.emoji.id ? { name: reaction.emoji.name, id: reaction.emoji.id } : { name: reaction.emoji.name };
              const key = `${reaction.emoji.name}:${reaction.emoji.id ?? ''}`;
              // Who reacted is asked for when the pointer or the focus first reaches the button,
              // and again once the count changed.
              const known = `${key}:${reaction.count}`;
              const learnWho = () => {
                if (tooltips[known] !== undefined || row.state !== 'SENT') return;
                setTooltips({ ...tooltips, [known]: '' });
                act<{ text?: string }>('message.reactionUsers', { channelId, messageId: row.id, emoji })
                  .then((answer) => { if (answer?.text) setTooltips((all) => ({ ...all, [known]: answer.text! })); })
                  .catch(() => undefined);
              };
              return (
                <button type="button" key={key}
                  class={`reaction${reaction.me ? ' reaction-me' : ''}`} aria-pressed={reaction.me}
                  title={tooltips[known] || `:${reaction.emoji.name}:`} aria-label={`${reaction.emoji.name}, ${reaction.count}`}
                  onMouseEnter={learnWho} onFocus={learnWho}
                  disabled={row.state !== 'SENT'}
                  onClick={() => perform(reaction.me ? 'message.unreact' : 'message.react', { channelId, messageId: row.id, emoji })}>
                  {reaction.emoji.url ? <img src={reaction.emoji.url} alt={reaction.emoji.name} width={16} height={16} /> : reaction.emoji.name}
                  <span class="reaction-count">{reaction.count}</span>
                </button>
              );
            })}
          </div>
        )}
        {row.state === 'FAILED' && (
          <div class="message-failure" role="alert">
            Message failed to send.
            <button type="button" class="link-button" onClick={() => perform('message.retry', { channelId, messageId: row.id })}>Retry</button>
            <button type="button" class="link-button" onClick={() => perform('message.deleteLocal', { channelId, messageId: row.id })}>Delete Message</button>
          </div>
        )}
      </div>
    </article>
  );
}

const KIND_LABELS: Record<ComposerAttachmentView['kind'], string> = {
  image: 'Image', video: 'Video', audio: 'Audio', pdf: 'PDF', text: 'Text', archive: 'Archive', code: 'Code', file: 'File',
};

// Renames a queued file, describes an image or video for screen readers, and marks a spoiler.
function EditAttachmentDialog({ attachment, channelId, onClose }: { attachment: ComposerAttachmentView; channelId: string; onClose: () => void }) {
  const [filename, setFilename] = useState(attachment.filename);
  const [description, setDescription] = useState(attachment.description ?? '');
  const [spoiler, setSpoiler] = useState(attachment.spoiler);
  const describable = attachment.kind === 'image' || attachment.kind === 'video';
  const valid = filename.length >= 1 && [...filename].length <= 512 && !filename.includes('/');
  const save = () => {
    if (!valid) return;
    const args: Record<string, unknown> = { channelId, attachmentId: attachment.id, filename };
    if (describable) args.description = description;
    perform('composer.editAttachment', args);
    if (spoiler !== attachment.spoiler) perform('composer.spoilerAttachment', { channelId, attachmentId: attachment.id, spoiler });
    onClose();
  };
  return (
    <Dialog labelledBy="edit-attachment-title" onClose={onClose}>
      {/* Inside the composer's own form: its submit must not reach the composer and send. */}
      <form class="edit-attachment" onSubmit={(event) => { event.preventDefault(); event.stopPropagation(); save(); }}>
        <h2 id="edit-attachment-title" class="dialog-title-small">Edit Attachment</h2>
        <div class={`field${valid ? '' : ' field-invalid'}`}>
          <label for="edit-attachment-filename">Filename</label>
          <input id="edit-attachment-filename" data-autofocus required maxLength={512} value={filename}
            onInput={(event) => setFilename((event.target as HTMLInputElement).value)} />
        </div>
        {describable && (
          <div class="field">
            <label for="edit-attachment-description">Alt Text Description</label>
            <textarea id="edit-attachment-description" maxLength={4096} rows={3} value={description}
              placeholder="Describe this media for screen readers"
              onInput={(event) => setDescription((event.target as HTMLTextAreaElement).value)} />
          </div>
        )}
        <label class="checkbox">
          <input type="checkbox" checked={spoiler} onChange={(event) => setSpoiler((event.target as HTMLInputElement).checked)} />
          Mark as Spoiler
        </label>
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>Cancel</button>
          <button type="submit" class="button primary" disabled={!valid}>Save</button>
        </div>
      </form>
    </Dialog>
  );
}

// One queued file: its preview or an icon by kind, its name and size; spoilered files stay
// covered until clicked once.
const TILE_TYPE = 'application/x-nerix-attachment';

// The order after dragging tile `moved` onto tile `target`: before it when released on its left
// half, after it on its right half.
export function reorderedIds(ids: number[], moved: number, target: number, after: boolean): number[] {
  if (moved === target || !ids.includes(moved) || !ids.includes(target)) return ids;
  const rest = ids.filter((id) => id !== moved);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}

function AttachmentTile({ attachment, channelId, order }: { attachment: ComposerAttachmentView; channelId: string; order: number[] }) {
  const [uncovered, setUncovered] = useState(false);
  const [editing, setEditing] = useState(false);
  // Images show themselves; videos their first frame.
  const preview = attachment.kind === 'image' || attachment.kind === 'video' ? previews.value.get(attachment.id) : undefined;
  const covered = attachment.spoiler && !uncovered;
  return (
    <li class="attachment-tile" aria-label={attachment.filename} draggable
      onDragStart={(event) => event.dataTransfer?.setData(TILE_TYPE, String(attachment.id))}
      onDragOver={(event) => {
        if (Array.from(event.dataTransfer?.types ?? []).includes(TILE_TYPE)) event.preventDefault();
      }}
      onDrop={(event) => {
        const moved = Number(event.dataTransfer?.getData(TILE_TYPE));
        if (!Number.isInteger(moved) || !event.dataTransfer?.types.includes(TILE_TYPE)) return;
        event.preventDefault();
        event.stopPropagation();
        const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
        const after = event.clientX > box.left + box.width / 2;
        const next = reorderedIds(order, moved, attachment.id, after);
        if (next.join() !== order.join()) perform('composer.reorderAttachments', { channelId, attachmentIds: next });
      }}>
      <div class={`attachment-tile-media${covered ? ' attachment-tile-covered' : ''}`}
        onClick={() => setUncovered(true)}>
        {preview && attachment.kind === 'video'
          ? <video src={preview} muted preload="metadata" aria-label={attachment.description ?? attachment.filename} />
          : preview
          ? <img src={preview} alt={attachment.description ?? attachment.filename} />
          : <span class={`file-icon file-icon-${attachment.kind}`} aria-hidden="true">{attachment.extension?.toUpperCase() ?? KIND_LABELS[attachment.kind]}</span>}
        {covered && <span class="spoiler-cover-label">Spoiler</span>}
      </div>
      <div class="attachment-tile-name" title={attachment.filename}>{attachment.filename}</div>
      <div class="attachment-tile-size">{attachment.size}</div>
      <div class="attachment-tile-actions" role="toolbar" aria-label="Attachment Actions">
        <button type="button" class="icon-button" aria-pressed={attachment.spoiler}
          title={attachment.spoiler ? 'Remove Spoiler' : 'Spoiler Attachment'}
          aria-label={attachment.spoiler ? 'Remove Spoiler' : 'Spoiler Attachment'}
          onClick={() => perform('composer.spoilerAttachment', { channelId, attachmentId: attachment.id, spoiler: !attachment.spoiler })}>
          <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M12 5C6 5 2 12 2 12s4 7 10 7 10-7 10-7-4-7-10-7Zm0 11a4 4 0 1 1 0-8 4 4 0 0 1 0 8Z" /></svg>
        </button>
        <button type="button" class="icon-button" title="Edit Attachment" aria-label="Edit Attachment"
          onClick={() => setEditing(true)}>
          <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M3 17.2V21h3.8l11-11-3.8-3.8-11 11Zm17.7-10.1a1 1 0 0 0 0-1.4l-2.4-2.4a1 1 0 0 0-1.4 0l-1.8 1.8 3.8 3.8 1.8-1.8Z" /></svg>
        </button>
        <button type="button" class="icon-button" title="Remove Attachment" aria-label="Remove Attachment"
          onClick={() => perform('composer.removeAttachment', { channelId, attachmentId: attachment.id })}>
          <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M9 3h6l1 2h4v2H4V5h4l1-2Zm-3 6h12l-1 12H7L6 9Z" /></svg>
        </button>
      </div>
      {editing && <EditAttachmentDialog attachment={attachment} channelId={channelId} onClose={() => setEditing(false)} />}
    </li>
  );
}

function Composer({ channelId, composer, sending }: { channelId: string; composer: ComposerView; sending: boolean }) {
  const [text, setText] = useState(composer.draft ?? '');
  const [choosingSticker, setChoosingSticker] = useState(false);
  const [scheduling, setScheduling] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const attachments = composer.attachments ?? [];
  // Previews live while their file is queued, or may come back from a send that fails.
  useEffect(() => {
    if (!sending) releasePreviews(new Set(attachments.map((attachment) => attachment.id)));
  }, [attachments.map((attachment) => attachment.id).join(','), sending]);
  // A channel opens with its draft; typing keeps the draft in the core.
  useEffect(() => {
    setText(composer.draft ?? '');
    area.current?.focus();
  }, [channelId]);
  const change = (value: string) => {
    setText(value);
    perform('composer.draft', { channelId, text: value.trim() ? value : '' });
  };
  const send = () => {
    const content = text.trim();
    if (!content && attachments.length === 0 && !composer.sticker) return;
    perform('sendMessage', { channelId, content });
    setText('');
  };
  const reply = composer.reply;
  const stickers = composer.stickers ?? [];
  const recording = composer.voice?.recording === true;
  // A voice message is offered instead of sending while nothing is written or queued.
  const offerVoice = composer.voice !== undefined && !recording && !text.trim() && attachments.length === 0;
  return (
    <form class="composer" onSubmit={(event) => { event.preventDefault(); send(); }}>
      {recording && (
        <div class="voice-recording" role="status">
          <span>Recording a voice message…</span>
          <button type="button" class="button primary" onClick={() => perform('voice.stop')}>Send</button>
          <button type="button" class="button" onClick={() => perform('voice.cancel')}>Cancel</button>
        </div>
      )}
      {composer.sticker && (
        <div class="pending-sticker" role="status">
          <img src={composer.sticker.url} alt={composer.sticker.name} width={48} height={48} />
          <span>{composer.sticker.name} goes with your next message</span>
          <button type="button" class="icon-button" aria-label="Remove sticker" title="Remove sticker"
            onClick={() => perform('composer.removeSticker', { channelId })}>×</button>
        </div>
      )}
      {reply && (
        <div class="reply-bar" role="status">
          <span>Replying to <strong>{reply.author}</strong></span>
          {reply.canMention && (
            <button type="button" class="link-button" aria-pressed={reply.mentioning}
              title={reply.mentioning ? 'The reply mentions the author' : 'The reply does not mention the author'}
              onClick={() => perform('composer.replyMention', { channelId, mention: !reply.mentioning })}>
              {reply.mentioning ? '@ON' : '@OFF'}
            </button>
          )}
          <button type="button" class="icon-button" aria-label="Cancel reply" onClick={() => perform('composer.stopReply', { channelId })}>×</button>
        </div>
      )}
      {attachments.length > 0 && (
        <ul class="attachment-tiles" aria-label="Files to send">
          {attachments.map((attachment) => (
            <AttachmentTile key={attachment.id} attachment={attachment} channelId={channelId} order={attachments.map((a) => a.id)} />
          ))}
        </ul>
      )}
      <div class="composer-row">
      <button type="button" class="icon-button composer-upload" aria-label="Upload File" title="Upload File"
        disabled={!composer.enabled || composer.canAttach === false} onClick={() => picker.current?.click()}>
        <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6V5Z" /></svg>
      </button>
      <input ref={picker} type="file" multiple hidden aria-hidden="true" tabIndex={-1}
        onChange={(event) => {
          const input = event.target as HTMLInputElement;
          const files = Array.from(input.files ?? []);
          input.value = '';
          void handOverFiles(channelId, files, 'picker');
        }} />
      <textarea ref={area} class="composer-input" rows={1} value={text} disabled={!composer.enabled} placeholder={composer.placeholder}
        aria-label={composer.placeholder} maxLength={4000}
        onInput={(event) => change((event.target as HTMLTextAreaElement).value)}
        onPaste={(event) => {
          const files = filesOf(event.clipboardData);
          if (files.length === 0 || composer.canAttach === false) return;
          event.preventDefault();
          void handOverFiles(channelId, files, 'drop');
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
            event.preventDefault();
            send();
          } else if (event.key === 'Escape' && (reply || composer.sticker)) {
            // Escape ends the reply and takes back the waiting sticker.
            event.preventDefault();
            if (reply) perform('composer.stopReply', { channelId });
            if (composer.sticker) perform('composer.removeSticker', { channelId });
          } else if (event.key === 'ArrowUp' && text === '') {
            // Up in an empty composer edits the user's last message.
            event.preventDefault();
            perform('message.editLast', { channelId });
          }
        }} />
      {offerVoice && (
        <button type="button" class="icon-button composer-voice" aria-label="Record Voice Message" title="Record Voice Message"
          disabled={!composer.enabled} onClick={() => perform('voice.start', { channelId })}>
          <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M12 14a3 3 0 0 0 3-3V5a3 3 0 0 0-6 0v6a3 3 0 0 0 3 3Zm5-3a5 5 0 0 1-10 0H5a7 7 0 0 0 6 6.9V21h2v-3.1a7 7 0 0 0 6-6.9h-2Z" /></svg>
        </button>
      )}
      {composer.scheduled !== undefined && (
        <button type="button" class="icon-button composer-schedule" aria-label="Schedule Message" title="Schedule Message"
          disabled={!composer.enabled} onClick={() => setScheduling(true)}>
          <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Zm0 18a8 8 0 1 1 0-16 8 8 0 0 1 0 16Zm1-13h-2v6l5 3 1-1.7-4-2.3V7Z" /></svg>
        </button>
      )}
      {stickers.length > 0 && (
        <button type="button" class="icon-button composer-stickers" aria-label="Stickers" title="Stickers"
          aria-expanded={choosingSticker} disabled={!composer.enabled} onClick={() => setChoosingSticker(!choosingSticker)}>
          <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M5 3h14a2 2 0 0 1 2 2v9l-7 7H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Zm9 16.2 5.2-5.2H15a1 1 0 0 0-1 1v4.2ZM9 10.5a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3Zm6 0a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3Zm-7.2 2.3a5 5 0 0 0 5.2 2.4v-2a3 3 0 0 1-3.4-1.3l-1.8.9Z" /></svg>
        </button>
      )}
      </div>
      {scheduling && composer.scheduled !== undefined && (
        <ScheduleDialog channelId={channelId} content={text} scheduled={composer.scheduled}
          onScheduled={() => setText('')} onClose={() => { setScheduling(false); area.current?.focus(); }} />
      )}
      {choosingSticker && stickers.length > 0 && (
        <StickerChooser channelId={channelId} stickers={stickers} onClose={() => { setChoosingSticker(false); area.current?.focus(); }} />
      )}
      <div class="composer-status">
        <div class="typing-line" aria-live="polite">
          {composer.typing && (
            <>
              <span class="typing-dots" aria-hidden="true"><i /><i /><i /></span>
              {composer.typing.text}
            </>
          )}
        </div>
        {composer.slowmode && (
          <div class={`slowmode${composer.slowmode.active ? ' slowmode-active' : ''}`} title={composer.slowmode.tooltip}
            role="timer" aria-label={composer.slowmode.tooltip}>
            <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Zm1 10.4 3.5 2-1 1.8L11 13V6h2v6.4Z" /></svg>
            {composer.slowmode.label}
          </div>
        )}
      </div>
    </form>
  );
}

// The message's text being edited in place: Enter saves, Escape leaves it (the text stays as
// the message's edit draft), Shift+Enter starts a new line.
function EditInPlace({ channelId, messageId, initial }: { channelId: string; messageId: string; initial: string }) {
  const [text, setText] = useState(initial);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const element = area.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  }, []);
  return (
    <div class="edit-in-place">
      <textarea ref={area} class="composer-input" value={text} aria-label="Edit message" maxLength={4000}
        onInput={(event) => {
          const value = (event.target as HTMLTextAreaElement).value;
          setText(value);
          perform('message.editText', { channelId, messageId, content: value });
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
            event.preventDefault();
            perform('message.saveEdit', { channelId, messageId, content: text });
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            perform('message.stopEdit', { channelId });
          }
        }} />
      <div class="edit-hint">Escape to cancel · Enter to save</div>
    </div>
  );
}

export function MessagePane({ list }: { list: MessageList | null }) {
  const scroller = useRef<HTMLDivElement>(null);
  // Files over the channel: false, or whether Shift is held (an instant upload).
  const [dragging, setDragging] = useState<false | { direct: boolean }>(false);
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
  const channelId = view.channelId;
  const canDrop = view.composer?.enabled === true && view.composer.canAttach !== false;
  const slowmodeActive = view.composer?.slowmode?.active === true;
  const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
  return (
    <main class="main-column" aria-label={`${view.header.title} messages`}
      onDragOver={(event) => {
        if (!canDrop || !carriesFiles(event)) return;
        event.preventDefault();
        const direct = event.shiftKey && !slowmodeActive;
        if (!dragging || dragging.direct !== direct) setDragging({ direct });
      }}
      onDragLeave={(event) => {
        if (event.relatedTarget === null || !(event.currentTarget as HTMLElement).contains(event.relatedTarget as Node)) setDragging(false);
      }}
      onDrop={(event) => {
        setDragging(false);
        if (!canDrop || !carriesFiles(event)) return;
        event.preventDefault();
        // Shift sends the files at once, unless slowmode holds the user back.
        void handOverFiles(channelId, filesOf(event.dataTransfer), event.shiftKey && !slowmodeActive ? 'instant' : 'drop');
      }}
      onKeyDown={(event) => { if (event.key === 'Escape') setDragging(false); }}>
      {dragging && (
        <div class="drop-overlay" role="status">
          <div class="drop-overlay-card">{dragging.direct ? 'Direct upload active' : 'Hold for instant upload'}</div>
        </div>
      )}
      <header class="channel-header">
        <span class="channel-header-icon">{channelIcon(view.header.type)}</span>
        <h1 class="channel-header-title">{view.header.title}</h1>
        {view.header.topic && <span class="channel-header-topic" title={view.header.topic}>{view.header.topic}</span>}
        <button type="button" class="icon-button channel-header-pins" aria-label="Pinned Messages" title="Pinned Messages"
          aria-expanded={view.pins !== undefined}
          onClick={() => perform(view.pins ? 'pins.close' : 'pins.open', view.pins ? {} : { channelId })}>
          <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" d="M16 3v2h-1v6l3 3v2h-5v6h-2v-6H6v-2l3-3V5H8V3h8Z" /></svg>
        </button>
      </header>
      <div class="message-scroller" ref={scroller} onScroll={onScroll} role="log" aria-live="polite" aria-relevant="additions">
        {view.hasMoreBefore
          ? <div class="history-loading" role="status">{view.loading ? 'Loading older messages…' : ''}</div>
          : view.ready && <div class="channel-start">This is the beginning of {view.header.title}.</div>}
        {rows.map((row) => <Message key={row.id} row={row} channelId={channelId} upload={row.upload ? view.uploads?.[row.upload] : undefined} />)}
      </div>
      {view.pins && <PinsPanel pins={view.pins} channelId={channelId} route={app.value?.route} />}
      {view.hasMoreAfter && (
        <button type="button" class="jump-to-present" onClick={() => perform('jumpToPresent', { channelId: view.channelId! })}>
          Jump to present
        </button>
      )}
      {view.composer && <Composer channelId={channelId} composer={view.composer} sending={Object.keys(view.uploads ?? {}).length > 0} />}
    </main>
  );
}
