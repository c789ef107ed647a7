import './dom';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { applyView } from '../src/client';
import { App } from '../src/components/App';
import { Titlebar } from '../src/components/Titlebar';
import { followHistoryGestures } from '../src/history';
import type { AppView } from '../src/protocol';
import { settle } from './dom';
import { fakeShell } from './shell';

const GESTURES: [string, Event, string | null][] = [
  ['Alt+Left', new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, bubbles: true, cancelable: true }), 'back'],
  ['Alt+Right', new KeyboardEvent('keydown', { key: 'ArrowRight', altKey: true, bubbles: true, cancelable: true }), 'forward'],
  ['the back button', new MouseEvent('mouseup', { button: 3, bubbles: true, cancelable: true }), 'back'],
  ['the forward button', new MouseEvent('mouseup', { button: 4, bubbles: true, cancelable: true }), 'forward'],
  ['Left alone', new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true }), null],
  ['Ctrl+Alt+Left', new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, ctrlKey: true, bubbles: true, cancelable: true }), null],
  ['a left click', new MouseEvent('mouseup', { button: 0, bubbles: true, cancelable: true }), null],
];

for (const [name, event, action] of GESTURES) {
  test(`${name} ${action ? `sends '${action}'` : 'sends nothing'}`, async () => {
    const shell = fakeShell();
    const stop = followHistoryGestures(window);
    try {
      document.body.dispatchEvent(event);
      await settle();
      assert.deepEqual(shell.actions, action ? [{ action, args: {} }] : []);
      assert.equal(event.defaultPrevented, action !== null);
    } finally {
      stop();
      shell.restore();
    }
  });
}

test('on macOS Option+Left stays in a text field (it moves by words there)', async () => {
  const shell = fakeShell();
  window.__SHELL_OS__ = { platform: 'macos' };
  const field = document.createElement('textarea');
  document.body.appendChild(field);
  const stop = followHistoryGestures(window);
  try {
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, bubbles: true, cancelable: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, bubbles: true, cancelable: true }));
    await settle();
    assert.deepEqual(shell.actions, [{ action: 'back', args: {} }]);
  } finally {
    stop();
    field.remove();
    delete window.__SHELL_OS__;
    shell.restore();
  }
});

const ready: AppView = { view: 'app', route: '/channels/@me', state: 'READY', theme: 'dark', canGoBack: true, canGoForward: false };

test('the title bar has back and forward, enabled as far as the history goes', async () => {
  const shell = fakeShell();
  const root = document.createElement('div');
  document.body.appendChild(root);
  try {
    act(() => applyView(ready));
    act(() => render(<Titlebar />, root));
    const back = root.querySelector<HTMLButtonElement>('button[aria-label="Back"]')!;
    const forward = root.querySelector<HTMLButtonElement>('button[aria-label="Forward"]')!;
    assert.equal(back.disabled, false);
    assert.equal(forward.disabled, true);
    await act(async () => {
      back.click();
      await settle();
    });
    assert.deepEqual(shell.actions, [{ action: 'back', args: {} }]);
    act(() => applyView({ ...ready, canGoBack: false, canGoForward: true }));
    assert.equal(back.disabled, true);
    assert.equal(forward.disabled, false);
  } finally {
    act(() => render(null, root));
    root.remove();
    shell.restore();
  }
});

test('"Try again" reopens the core, then asks for every view again', async () => {
  let reopen: () => void = () => undefined;
  const shell = fakeShell((action) => action === 'retryStart' ? new Promise((resolve) => { reopen = () => resolve({ ok: true }); }) : { ok: true });
  const root = document.createElement('div');
  document.body.appendChild(root);
  try {
    act(() => applyView({ ...ready, state: 'CONNECTION_PROBLEM',
      problem: { title: 'Connection issue', text: 'Unable to connect to Nerix.', button: 'Try again' } }));
    act(() => render(<App />, root));
    const button = root.querySelector<HTMLButtonElement>('.problem-screen button')!;
    await act(async () => {
      button.click();
      await settle();
    });
    assert.deepEqual(shell.actions.map((call) => call.action), ['retryStart'], 'views are asked for only once the core is back');
    assert.equal(button.disabled, true);
    await act(async () => {
      reopen();
      await settle();
    });
    assert.deepEqual(shell.actions.map((call) => call.action), ['retryStart', 'views.sync']);
    assert.equal(button.disabled, false);
  } finally {
    act(() => render(null, root));
    root.remove();
    shell.restore();
  }
});
