import './dom';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { applyView, messages } from '../src/client';
import { App } from '../src/components/App';
import { Content } from '../src/components/Content';
import { MessagePane } from '../src/components/MessagePane';
import type { AppView, MessagesView, SignInView } from '../src/protocol';
import { settle } from './dom';
import { fakeShell } from './shell';

function mount(node: preact.ComponentChild): HTMLElement {
  const root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(node, root));
  return root;
}

const signedOut: AppView = { view: 'app', route: '/login', state: 'SIGNED_OUT', theme: 'dark' };
const signInView: SignInView = {
  view: 'signIn', step: 'credentials', busy: false, instance: { address: 'http://127.0.0.1:1/api', label: '127.0.0.1' },
  email: 'ada@nerix.test', errors: { password: 'Login or password is invalid.' }, accounts: [],
};

test("the sign-in screen shows the service's field errors under their fields", () => {
  act(() => {
    applyView(signedOut);
    applyView(signInView);
  });
  const root = mount(<App />);
  const password = root.querySelector<HTMLInputElement>('#password')!;
  assert.equal(password.getAttribute('aria-invalid'), 'true');
  const error = root.querySelector('#password-error')!;
  assert.equal(error.textContent, 'Login or password is invalid.');
  assert.equal(root.querySelector<HTMLInputElement>('#email')!.value, 'ada@nerix.test');
  assert.ok(root.textContent!.includes('Forgot your password?'));
});

test("the connection problem shows the core's title, text and button", () => {
  act(() => applyView({ ...signedOut, state: 'CONNECTION_PROBLEM',
    problem: { title: 'Connection issue', text: 'Unable to connect to Nerix.', button: 'Try again' } }));
  const root = mount(<App />);
  assert.equal(root.querySelector('.problem-screen h1')!.textContent, 'Connection issue');
  assert.equal(root.querySelector('.problem-screen button')!.textContent, 'Try again');
});

test('out of a connection problem, another instance is entered and the client starts again', async () => {
  const shell = fakeShell((action) => (action === 'signIn.discover' ? { ok: true } : null));
  try {
    act(() => {
      applyView({ ...signedOut, state: 'CONNECTION_PROBLEM',
        problem: { title: 'Connection issue', text: 'Unable to connect to Nerix.', button: 'Try again', changeInstance: true } });
      applyView(signInView);
    });
    const root = mount(<App />);
    const change = [...root.querySelectorAll<HTMLButtonElement>('.problem-screen button')]
      .find((b) => b.textContent === 'Change instance')!;
    act(() => change.click());
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [['signIn.show', { step: 'instance' }]]);
    // The core answers with the instance step: the address form replaces the problem.
    act(() => applyView({ ...signInView, step: 'instance' }));
    const address = root.querySelector<HTMLInputElement>('#address')!;
    act(() => {
      address.value = 'nerix.example.org';
      address.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => { root.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })); });
    await settle();
    assert.deepEqual(shell.actions.slice(1).map((a) => a.action), ['signIn.discover', 'retryStart', 'views.sync']);
    assert.deepEqual(shell.actions[1].args, { address: 'nerix.example.org' });
  } finally {
    shell.restore();
  }
});

test('user text reaches the DOM only as text', () => {
  const root = mount(<Content content={{ c: [
    '<img src=x onerror=alert(1)>',
    { t: 'b', c: ['<b>bold</b>'] },
    { t: 'code', v: '<script>1</script>' },
  ] }} />);
  assert.equal(root.querySelectorAll('img').length, 0);
  assert.equal(root.querySelectorAll('script').length, 0);
  assert.equal(root.querySelector('strong')!.textContent, '<b>bold</b>');
});

test('revealing a spoiler reveals every spoiler of its group', () => {
  const root = mount(<Content content={{ c: [
    { t: 'spoiler', g: 'https://example.com/a', c: ['link'] },
    { t: 'spoiler', g: 'https://example.com/a', block: true, c: ['embed'] },
    { t: 'spoiler', g: 'other', c: ['else'] },
  ] }} />);
  const spoilers = () => Array.from(root.querySelectorAll('.spoiler'));
  assert.equal(spoilers().filter((s) => s.classList.contains('spoiler-shown')).length, 0);
  act(() => (spoilers()[0] as HTMLElement).click());
  assert.deepEqual(spoilers().map((s) => s.classList.contains('spoiler-shown')), [true, true, false]);
});

test("the message list keeps rows by id and applies the core's row changes", () => {
  const base: MessagesView = {
    view: 'messages', channelId: '10', header: { title: 'general', type: 'text' },
    composer: { enabled: true, placeholder: 'Message #general' }, hasMoreBefore: false, hasMoreAfter: false,
    loading: false, ready: true, order: ['1', '2'], reset: true,
    rows: [
      { kind: 'message', id: '1', groupStart: true, author: { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 }, time: '10:00', content: { c: ['first'] }, state: 'SENT' },
      { kind: 'message', id: '2', groupStart: false, author: { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 }, time: '10:01', content: { c: ['second'] }, state: 'SENDING' },
    ],
  };
  act(() => applyView(base));
  act(() => applyView({ ...base, reset: false, order: ['1', '2', '3'], rows: [
    { kind: 'message', id: '2', groupStart: false, author: { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 }, time: '10:01', content: { c: ['second'] }, state: 'SENT' },
    { kind: 'message', id: '3', groupStart: true, author: { id: '8', name: 'Grace', initials: 'G', avatarColor: 2 }, time: '10:02', content: { c: ['third'] }, state: 'SENT' },
  ] }));
  const root = mount(<MessagePane list={messages.value} />);
  const rows = Array.from(root.querySelectorAll('.message'));
  assert.deepEqual(rows.map((row) => row.getAttribute('data-message-id')), ['1', '2', '3']);
  assert.equal(root.querySelectorAll('.message-pending').length, 0);
  assert.deepEqual(Array.from(root.querySelectorAll('.message-author')).map((a) => a.textContent), ['Ada', 'Grace']);
  assert.equal(root.querySelector<HTMLTextAreaElement>('.composer-input')!.placeholder, 'Message #general');
});

test('message actions: retry and delete a failed one, reply to any, edit and delete own ones (Shift skips the question)', async () => {
  const shell = fakeShell();
  try {
    const me = { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 };
    act(() => applyView({ view: 'app', route: '/channels/5/10', state: 'READY', theme: 'dark',
      user: { id: '7', name: 'Ada', tag: 'ada#0001', initials: 'A', color: 1 } }));
    act(() => applyView({
      view: 'messages', channelId: '10', header: { title: 'general', type: 'text' }, hasMoreBefore: false, hasMoreAfter: false,
      composer: { enabled: true, placeholder: 'Message #general', draft: 'unsent words' },
      loading: false, ready: true, order: ['1', '2', '3'], reset: true, rows: [
        { kind: 'message', id: '1', groupStart: true, author: me, time: '10:00', state: 'SENT', content: { c: ['mine'] }, own: true },
        { kind: 'message', id: '2', groupStart: true, author: { ...me, id: '8', name: 'Grace' }, time: '10:01', state: 'SENT', content: { c: ['hers'] } },
        { kind: 'message', id: '3', groupStart: true, author: me, time: '10:02', state: 'FAILED', content: { c: ['lost'] } },
      ],
    }));
    const root = mount(<MessagePane list={messages.value} />);
    assert.equal(root.querySelector<HTMLTextAreaElement>('.composer-input')!.value, 'unsent words');
    const labels = (id: string) => Array.from(root.querySelectorAll(`#message-${id} .message-actions button`)).map((b) => b.getAttribute('aria-label'));
    assert.deepEqual(labels('1'), ['Add Reaction', 'Reply', 'Edit', 'Delete Message']);
    assert.deepEqual(labels('2'), ['Add Reaction', 'Reply']);
    assert.deepEqual(labels('3'), []);
    const failure = root.querySelector('#message-3 .message-failure')!;
    const button = (name: string) => Array.from(failure.querySelectorAll('button')).find((b) => b.textContent === name)!;
    act(() => button('Retry').click());
    act(() => button('Delete Message').click());
    const action = (id: string, label: string) => root.querySelector<HTMLButtonElement>(`#message-${id} [aria-label="${label}"]`)!;
    act(() => action('2', 'Reply').click());
    act(() => action('1', 'Edit').click());
    act(() => action('1', 'Delete Message').click());
    act(() => { action('1', 'Delete Message').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true })); });
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['message.retry', { channelId: '10', messageId: '3' }],
      ['message.deleteLocal', { channelId: '10', messageId: '3' }],
      ['message.reply', { channelId: '10', messageId: '2', mention: true }],
      ['message.startEdit', { channelId: '10', messageId: '1' }],
      ['message.delete', { channelId: '10', messageId: '1', skipConfirmation: false }],
      ['message.delete', { channelId: '10', messageId: '1', skipConfirmation: true }],
    ]);
  } finally {
    shell.restore();
  }
});

test('a reply bar above the composer, and a message edited in place saves on Enter and leaves on Escape', async () => {
  const shell = fakeShell();
  try {
    const me = { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 };
    act(() => applyView({
      view: 'messages', channelId: '11', header: { title: 'random', type: 'text' }, hasMoreBefore: false, hasMoreAfter: false,
      composer: { enabled: true, placeholder: 'Message #random', reply: { messageId: '2', author: 'Grace', mentioning: true, canMention: true } },
      loading: false, ready: true, order: ['1'], reset: true, rows: [
        { kind: 'message', id: '1', groupStart: true, author: me, time: '10:00', state: 'SENT', content: { c: ['mine'] }, own: true, editing: 'mine, better' },
      ],
    }));
    const root = mount(<MessagePane list={messages.value} />);
    assert.ok(root.querySelector('.reply-bar')!.textContent!.includes('Replying to Grace'));
    const mention = Array.from(root.querySelectorAll<HTMLButtonElement>('.reply-bar button')).find((b) => b.textContent === '@ON')!;
    act(() => mention.click());
    const editor = root.querySelector<HTMLTextAreaElement>('.edit-in-place textarea')!;
    assert.equal(editor.value, 'mine, better');
    assert.equal(root.querySelector('#message-1 .message-actions'), null);
    act(() => { editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); });
    act(() => { editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); });
    const composer = root.querySelector<HTMLTextAreaElement>('.composer-row > .composer-input')!;
    act(() => { composer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); });
    act(() => { composer.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true })); });
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['composer.replyMention', { channelId: '11', mention: false }],
      ['message.saveEdit', { channelId: '11', messageId: '1', content: 'mine, better' }],
      ['message.stopEdit', { channelId: '11' }],
      ['composer.stopReply', { channelId: '11' }],
      ['message.editLast', { channelId: '11' }],
    ]);
  } finally {
    shell.restore();
  }
});

test("the core's dialog shows over the window and is answered in the core", async () => {
  const shell = fakeShell();
  try {
    act(() => applyView({ view: 'app', route: '/channels/5/10', state: 'READY', theme: 'dark',
      dialog: { id: 4, title: 'Delete Message', text: 'This will create a rift in the space-time continuum and cannot be undone.', confirm: 'Delete', cancel: 'Cancel' } }));
    const root = mount(<App />);
    assert.equal(root.querySelector('#core-dialog-title')!.textContent, 'Delete Message');
    const buttons = Array.from(root.querySelectorAll<HTMLButtonElement>('[role="dialog"] .dialog-actions button, .dialog .dialog-actions button'));
    assert.deepEqual(buttons.map((b) => b.textContent), ['Cancel', 'Delete']);
    act(() => buttons[1].click());
    act(() => buttons[0].click());
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [['dialog.confirm', { id: 4 }], ['dialog.dismiss', { id: 4 }]]);
    root.remove();
  } finally {
    shell.restore();
  }
});

test('a reply preview is one inert clamped line that jumps to the replied-to message', async () => {
  const shell = fakeShell();
  try {
    act(() => applyView({ view: 'app', route: '/channels/5/10', state: 'READY', theme: 'dark' }));
    const author = { id: '7', name: 'Ada', initials: 'A', avatarColor: 1 };
    act(() => applyView({
      view: 'messages', channelId: '10', header: { title: 'general', type: 'text' }, hasMoreBefore: false, hasMoreAfter: false,
      loading: false, ready: true, order: ['2', '3'], reset: true, rows: [
        { kind: 'message', id: '2', groupStart: true, author, time: '10:01', state: 'SENT', content: { c: ['answer'] },
          reply: { state: 'LOADED', id: '1', author: 'Grace', content: { c: [{ t: 'link', href: 'https://example.com/', c: ['link'], do: 'warn' }], clamp: true, inert: true } } },
        { kind: 'message', id: '3', groupStart: false, author, time: '10:02', state: 'SENT', content: { c: ['again'] },
          reply: { state: 'DELETED' } },
      ],
    }));
    const root = mount(<MessagePane list={messages.value} />);
    const preview = root.querySelector<HTMLElement>('.reply-jump')!;
    assert.ok(preview.querySelector('.reply-content.content-clamp.content-inert'));
    assert.equal(preview.querySelector('a'), null);
    assert.equal(root.querySelectorAll('.reply-missing').length, 1);
    await act(async () => {
      preview.click();
      await settle();
    });
    assert.deepEqual(shell.actions, [{ action: 'navigate', args: { path: '/channels/5/10/1' } }]);
  } finally {
    shell.restore();
  }
});

test('files go to the core in pieces, show as tiles, and a sending message shows its progress card', async () => {
  const { handOverFiles, PIECE_BYTES } = await import('../src/uploads');
  const shell = fakeShell((action) => {
    if (action === 'composer.beginFiles') return { ok: true, copies: [7] };
    if (action === 'composer.finishFile') return { ok: true, attachmentId: 3 };
    return { ok: true };
  });
  try {
    const bytes = new Uint8Array(PIECE_BYTES + 10).fill(65);
    const file = new File([bytes], 'notes.txt', { type: 'text/plain' });
    await handOverFiles('11', [file], 'drop');
    assert.deepEqual(shell.actions.map((a) => a.action),
      ['composer.beginFiles', 'composer.fileChunk', 'composer.fileChunk', 'composer.finishFile']);
    assert.deepEqual(shell.actions[0].args, { channelId: '11', source: 'drop', files: [{ name: 'notes.txt', type: 'text/plain', size: PIECE_BYTES + 10 }] });
    assert.equal(atob(shell.actions[2].args.data as string), 'A'.repeat(10));
    shell.actions.length = 0;

    const me = { id: '1', name: 'Ada', initials: 'A', avatarColor: 0 };
    applyView(({
      view: 'messages', channelId: '11', header: { title: 'general', type: 'text' },
      composer: { enabled: true, placeholder: 'Message #general', attachments: [
        { id: 3, filename: 'notes.txt', size: '512.0 KB', kind: 'text', spoiler: true, preview: false, extension: 'txt' },
      ] },
      uploads: { '9': { filename: 'cat.png', size: '1.0 MB', progress: 40 } },
      hasMoreBefore: false, hasMoreAfter: false, loading: false, ready: true, order: ['9'], reset: true, rows: [
        { kind: 'message', id: '9', groupStart: true, author: me, time: '10:00', state: 'SENDING', upload: '9' },
      ],
    }) as MessagesView);
    const root = mount(<MessagePane list={messages.value} />);
    const tile = root.querySelector('.attachment-tile')!;
    assert.equal(tile.querySelector('.attachment-tile-name')!.textContent, 'notes.txt');
    assert.ok(tile.querySelector('.attachment-tile-covered'), 'a spoilered file is covered');
    assert.equal(tile.querySelector('.spoiler-cover-label')!.textContent, 'Spoiler');
    const bar = root.querySelector('#message-9 .upload-bar')!;
    assert.equal(bar.getAttribute('aria-valuenow'), '40');
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Remove Spoiler"]')!.click());
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Remove Attachment"]')!.click());
    act(() => root.querySelector<HTMLButtonElement>('#message-9 [aria-label="Cancel upload"]')!.click());
    // Files alone may be sent: Enter in the empty composer sends them.
    const composer = root.querySelector<HTMLTextAreaElement>('.composer-row > .composer-input')!;
    act(() => { composer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); });
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['composer.spoilerAttachment', { channelId: '11', attachmentId: 3, spoiler: false }],
      ['composer.removeAttachment', { channelId: '11', attachmentId: 3 }],
      ['upload.cancel', { channelId: '11', nonce: '9' }],
      ['sendMessage', { channelId: '11', content: '' }],
    ]);
  } finally {
    shell.restore();
  }
});

test('reactions toggle the own reaction, the chooser adds one, and the composer shows typing and slowmode', async () => {
  const shell = fakeShell();
  try {
    const me = { id: '1', name: 'Ada', initials: 'A', avatarColor: 0 };
    applyView(({
      view: 'messages', channelId: '11', header: { title: 'general', type: 'text' },
      composer: {
        enabled: true, placeholder: 'Message #general',
        typing: { text: 'Grace is typing...', users: [{ name: 'Grace' }] },
        slowmode: { label: '00:06', active: true, tooltip: 'You are in slowmode. Please wait before sending another message.' },
      },
      hasMoreBefore: false, hasMoreAfter: false, loading: false, ready: true, order: ['5'], reset: true, rows: [
        { kind: 'message', id: '5', groupStart: true, author: me, time: '10:00', state: 'SENT', content: { c: ['hi'] },
          reactions: [{ emoji: { name: '👍' }, count: 2, me: true }, { emoji: { name: 'party', id: '42', url: 'https://x/e.png' }, count: 1, me: false }] },
      ],
    }) as MessagesView);
    const root = mount(<MessagePane list={messages.value} />);
    assert.equal(root.querySelector('.typing-line')!.textContent, 'Grace is typing...');
    assert.equal(root.querySelector('.slowmode')!.textContent, '00:06');
    const [mine, theirs] = Array.from(root.querySelectorAll<HTMLButtonElement>('button.reaction'));
    act(() => mine.click());
    act(() => theirs.click());
    act(() => root.querySelector<HTMLButtonElement>('#message-5 [aria-label="Add Reaction"]')!.click());
    const choices = root.querySelectorAll<HTMLButtonElement>('.reaction-chooser .reaction-choice');
    assert.equal(choices.length, 8);
    act(() => choices[1].click());
    assert.equal(root.querySelector('.reaction-chooser'), null, 'the chooser closes after a choice');
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['message.unreact', { channelId: '11', messageId: '5', emoji: { name: '👍' } }],
      ['message.react', { channelId: '11', messageId: '5', emoji: { name: 'party', id: '42' } }],
      ['message.react', { channelId: '11', messageId: '5', emoji: { name: '\u2764\uFE0F' } }],
    ]);
  } finally {
    shell.restore();
  }
});

test('the pins button opens the panel, which lists the pins and loads older ones at its end', async () => {
  const shell = fakeShell();
  try {
    const grace = { id: '2', name: 'Grace', initials: 'G', avatarColor: 0 };
    act(() => applyView({ view: 'app', route: '/channels/5/11', state: 'READY', theme: 'dark' }));
    applyView(({
      view: 'messages', channelId: '11', header: { title: 'general', type: 'text' },
      composer: { enabled: true, placeholder: 'Message #general' },
      pins: { items: [{ id: '9', author: grace, time: 'Today at 10:00', content: { c: ['pinned words'] } }], loading: false, hasMore: true },
      hasMoreBefore: false, hasMoreAfter: false, loading: false, ready: true, order: [], reset: true, rows: [],
    }) as MessagesView);
    const root = mount(<MessagePane list={messages.value} />);
    const panel = root.querySelector('.pins-panel')!;
    assert.ok(panel.textContent!.includes('pinned words'));
    act(() => panel.querySelector<HTMLButtonElement>('.pin-jump')!.click());
    act(() => { panel.querySelector('.pins-list')!.dispatchEvent(new Event('scroll')); });
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Pinned Messages"]')!.click());
    await settle();
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['navigate', { path: '/channels/5/11/9' }],
      ['pins.more', { channelId: '11' }],
      ['pins.close', {}],
    ]);
  } finally {
    shell.restore();
  }
});

test('the Edit Attachment dialog renames, describes and spoilers a queued image', async () => {
  const shell = fakeShell();
  try {
    applyView(({
      view: 'messages', channelId: '11', header: { title: 'general', type: 'text' },
      composer: { enabled: true, placeholder: 'Message #general', attachments: [
        { id: 4, filename: 'cat.png', size: '1.0 KB', kind: 'image', spoiler: false, preview: true, extension: 'png' },
      ] },
      hasMoreBefore: false, hasMoreAfter: false, loading: false, ready: true, order: [], reset: true, rows: [],
    }) as MessagesView);
    const root = mount(<MessagePane list={messages.value} />);
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Edit Attachment"]')!.click());
    const name = document.querySelector<HTMLInputElement>('#edit-attachment-filename')!;
    const description = document.querySelector<HTMLTextAreaElement>('#edit-attachment-description')!;
    assert.equal(description.placeholder, 'Describe this media for screen readers');
    act(() => { name.value = 'a/b.png'; name.dispatchEvent(new Event('input', { bubbles: true })); });
    assert.ok(document.querySelector<HTMLButtonElement>('.edit-attachment button[type="submit"]')!.disabled, 'a "/" is refused');
    act(() => { name.value = 'tabby.png'; name.dispatchEvent(new Event('input', { bubbles: true })); });
    act(() => { description.value = 'A tabby asleep'; description.dispatchEvent(new Event('input', { bubbles: true })); });
    const spoiler = document.querySelector<HTMLInputElement>('.edit-attachment input[type="checkbox"]')!;
    act(() => { spoiler.checked = true; spoiler.dispatchEvent(new Event('change', { bubbles: true })); });
    act(() => document.querySelector<HTMLButtonElement>('.edit-attachment button[type="submit"]')!.click());
    await settle();
    assert.equal(document.querySelector('.edit-attachment'), null, 'the dialog closes on Save');
    assert.deepEqual(shell.actions.map((a) => [a.action, a.args]), [
      ['composer.editAttachment', { channelId: '11', attachmentId: 4, filename: 'tabby.png', description: 'A tabby asleep' }],
      ['composer.spoilerAttachment', { channelId: '11', attachmentId: 4, spoiler: true }],
    ]);
  } finally {
    shell.restore();
  }
});

test('the composer sends stickers, records voice messages, schedules and previews a video', async () => {
  const { previews } = await import('../src/uploads');
  const shell = fakeShell((action) => (action === 'scheduled.create' ? { ok: true } : { ok: true }));
  const sticker = { id: '9', name: 'Ship it', url: 'http://127.0.0.1/media/stickers/9.webp' };
  const root = document.createElement('div');
  document.body.appendChild(root);
  // The core's next composer state, shown as the window shows it.
  const show = (composer: Record<string, unknown>) => act(() => {
    applyView(({
      view: 'messages', channelId: '11', header: { title: 'general', type: 'text' },
      composer: { enabled: true, placeholder: 'Message #general', ...composer },
      hasMoreBefore: false, hasMoreAfter: false, loading: false, ready: true, order: [], reset: true, rows: [],
    }) as MessagesView);
    render(<MessagePane list={messages.value} />, root);
  });
  try {
    previews.value = new Map([[5, 'blob:clip']]);
    show({ stickers: [sticker], voice: { recording: false }, scheduled: [],
      attachments: [{ id: 5, filename: 'clip.webm', size: '1.0 MB', kind: 'video', spoiler: false, preview: true }] });
    assert.equal(root.querySelector('.attachment-tile video')?.getAttribute('src'), 'blob:clip');
    // With a file queued, no voice message is offered.
    assert.equal(root.querySelector('[aria-label="Record Voice Message"]'), null);
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Stickers"]')!.click());
    act(() => root.querySelector<HTMLButtonElement>('.sticker-choice')!.click());
    assert.equal(root.querySelector('.sticker-chooser'), null, 'the chooser closes');

    show({ stickers: [sticker], voice: { recording: false }, scheduled: [], sticker });
    const remove = root.querySelector<HTMLButtonElement>('[aria-label="Remove sticker"]');
    assert.ok(remove, 'the waiting sticker shows');
    act(() => remove.click());
    const record = root.querySelector<HTMLButtonElement>('[aria-label="Record Voice Message"]');
    assert.ok(record, 'a voice message is offered in an empty composer');
    act(() => record.click());
    show({ voice: { recording: true }, scheduled: [] });
    act(() => [...root.querySelectorAll<HTMLButtonElement>('.voice-recording button')].find((b) => b.textContent === 'Send')!.click());

    show({ scheduled: [{ id: '77', when: '2026-12-24 18:00 (UTC)', content: 'later' }] });
    const area = root.querySelector<HTMLTextAreaElement>('.composer textarea')!;
    act(() => { area.value = 'see you'; area.dispatchEvent(new Event('input', { bubbles: true })); });
    act(() => root.querySelector<HTMLButtonElement>('[aria-label="Schedule Message"]')!.click());
    assert.match(document.querySelector('.scheduled-item')!.textContent!, /2026-12-24 18:00 \(UTC\)later/);
    const at = document.querySelector<HTMLInputElement>('#schedule-at')!;
    act(() => { at.value = '2030-01-02T03:04'; at.dispatchEvent(new Event('input', { bubbles: true })); });
    act(() => document.querySelector<HTMLButtonElement>('.schedule-form button[type="submit"]')!.click());
    await settle();
    assert.equal(document.querySelector('.schedule-form'), null, 'the dialog closes once scheduled');
    assert.equal(area.value, '', 'the scheduled text leaves the composer');
    const sent = shell.actions.filter((a) => a.action !== 'composer.draft').map((a) => [a.action, a.args]);
    assert.deepEqual(sent.filter(([action]) => action !== 'scheduled.fetch'), [
      ['sticker.send', { channelId: '11', stickerId: '9' }],
      ['composer.removeSticker', { channelId: '11' }],
      ['voice.start', { channelId: '11' }],
      ['voice.stop', {}],
      ['scheduled.create', { channelId: '11', content: 'see you', localAt: '2030-01-02T03:04',
        timezone: Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC' }],
    ]);
    // Where files may not be attached, the file button is off.
    show({ canAttach: false });
    assert.ok(root.querySelector<HTMLButtonElement>('[aria-label="Upload File"]')!.disabled);
  } finally {
    previews.value = new Map();
    shell.restore();
  }
});

test('a drop with Shift sends the files at once, without the composer', async () => {
  const { handOverFiles } = await import('../src/uploads');
  const shell = fakeShell((action) => (action === 'composer.beginFiles' ? { ok: true, copies: [3, 4] } : { ok: true }));
  try {
    await handOverFiles('11', [new File(['a'], 'a.txt'), new File(['bb'], 'b.txt')], 'instant');
    assert.deepEqual(shell.actions.map((a) => a.action),
      ['composer.beginFiles', 'composer.fileChunk', 'composer.fileChunk', 'upload.sendInstant']);
    assert.equal(shell.actions[0].args.source, 'instant');
    assert.deepEqual(shell.actions[3].args, { channelId: '11', copyIds: [3, 4] });
  } finally {
    shell.restore();
  }
});

test('dragging a tile onto the left or right half of another puts it before or after that one', async () => {
  const { reorderedIds } = await import('../src/components/MessagePane');
  const cases: [number[], number, number, boolean, number[]][] = [
    [[1, 2, 3], 1, 3, false, [2, 1, 3]],  // the first onto the third's left half
    [[1, 2, 3], 1, 3, true, [2, 3, 1]],
    [[1, 2, 3], 3, 1, false, [3, 1, 2]],
    [[1, 2, 3], 2, 2, true, [1, 2, 3]],
    [[1, 2, 3], 9, 1, false, [1, 2, 3]],
  ];
  for (const [ids, moved, target, after, expected] of cases) {
    assert.deepEqual(reorderedIds(ids, moved, target, after), expected);
  }
});
