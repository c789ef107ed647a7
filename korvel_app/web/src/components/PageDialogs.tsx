// The dialog a link or mention opened: the external link warning or a notice with one button.
import { useState } from 'preact/hooks';
import { closePageDialog, pageDialog } from '../dialogs';
import type { PageDialog } from '../dialogs';
import { confirmLink } from '../links';
import { fillMarked, renderTexts } from '../texts';
import { Dialog } from './Dialog';

function LinkWarning({ dialog }: { dialog: Extract<PageDialog, { kind: 'warn' }> }) {
  const texts = renderTexts().warn;
  const [trust, setTrust] = useState(false);
  const visit = () => {
    closePageDialog();
    void confirmLink(dialog.url, dialog.channelId, dialog.host !== '' && trust, dialog.returnFocus);
  };
  return (
    <Dialog labelledBy="link-warning-title" describedBy="link-warning-body" onClose={closePageDialog}
      returnFocus={dialog.returnFocus} className="link-warning">
      <h2 id="link-warning-title" class="dialog-title-small">{texts.title}</h2>
      <div id="link-warning-body" class="link-warning-body">
        <p class="link-warning-heading">{texts.heading}</p>
        <p>{texts.body}</p>
        <div class="link-warning-destination">
          <span class="link-warning-label">{texts.destination}</span>
          <span class="link-warning-url">{dialog.url}</span>
        </div>
      </div>
      {dialog.host !== '' && (
        <label class="checkbox">
          <input type="checkbox" checked={trust} onChange={(event) => setTrust((event.target as HTMLInputElement).checked)} />
          <span>
            {fillMarked(texts.trust, { hostname: dialog.host }).map((part, index) =>
              part.marked ? <strong key={index}>{part.text}</strong> : <span key={index}>{part.text}</span>)}
          </span>
        </label>
      )}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={closePageDialog}>{texts.cancel}</button>
        <button type="button" class="button primary" data-autofocus onClick={visit}>{texts.confirm}</button>
      </div>
    </Dialog>
  );
}

function Notice({ dialog }: { dialog: Extract<PageDialog, { kind: 'notice' }> }) {
  return (
    <Dialog labelledBy="notice-title" describedBy="notice-body" onClose={closePageDialog} returnFocus={dialog.returnFocus}>
      <h2 id="notice-title">{dialog.title}</h2>
      <p id="notice-body">{dialog.body}</p>
      <div class="dialog-actions">
        <button type="button" class="button primary" data-autofocus onClick={closePageDialog}>{dialog.confirm}</button>
      </div>
    </Dialog>
  );
}

export function PageDialogs() {
  const dialog = pageDialog.value;
  if (!dialog) return null;
  // Keyed so that a dialog replacing another starts fresh (its own focus, an unticked box).
  return dialog.kind === 'warn'
    ? <LinkWarning key={`warn:${dialog.url}`} dialog={dialog} />
    : <Notice key={`notice:${dialog.title}`} dialog={dialog} />;
}
