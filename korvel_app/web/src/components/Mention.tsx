// A mention. A role's colour is a custom property (the background mixes it in); a channel
// mention with a path opens the channel, one with a dialog shows that dialog instead.
import { useContext } from 'preact/hooks';
import { perform } from '../client';
import { pageDialog } from '../dialogs';
import type { DialogTexts, MentionNode, RenderTexts } from '../protocol';
import { ContentScope, clientPath, optionalText, text } from './ContentScope';
import { channelIcon } from './Icons';

const KINDS = new Set(['user', 'role', 'channel', 'everyone', 'here', 'command']);
const DIALOGS = new Set<keyof RenderTexts>(['missingConnect', 'denied', 'secret']);

function colorOf(value: unknown): string | undefined {
  return typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value : undefined;
}

function dialogTexts(texts: RenderTexts, name: string | undefined): DialogTexts | undefined {
  return name && DIALOGS.has(name as keyof RenderTexts) ? texts[name as 'missingConnect'] : undefined;
}

export function Mention({ node }: { node: MentionNode }) {
  const scope = useContext(ContentScope);
  const kind = KINDS.has(node.k) ? node.k : 'user';
  const color = colorOf(node.color);
  const style = color ? { '--mention-color': color } : undefined;
  const channelKind = kind === 'channel' ? optionalText(node.kind) : undefined;
  const label = (
    <>
      {channelKind && <span class="mention-icon">{channelIcon(channelKind, 16)}</span>}
      {text(node.v)}
    </>
  );
  const classes = `mention mention-${kind}${color ? ' mention-colored' : ''}`;
  if (kind === 'channel' && !scope.inert) {
    const path = clientPath(node.path);
    if (path) {
      return (
        <a class={classes} href={path} style={style}
          onClick={(event) => {
            event.preventDefault();
            perform('navigate', { path });
          }}
          onAuxClick={(event) => event.preventDefault()}>
          {label}
        </a>
      );
    }
    const dialog = dialogTexts(scope.texts, optionalText(node.dialog));
    if (dialog) {
      return (
        <button type="button" class={`${classes} mention-button`} style={style}
          onClick={(event) => { pageDialog.value = { kind: 'notice', ...dialog, returnFocus: event.currentTarget }; }}>
          {label}
        </button>
      );
    }
  }
  return <span class={classes} style={style}>{label}</span>;
}
