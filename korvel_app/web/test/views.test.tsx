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
