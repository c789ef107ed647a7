import './dom';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { Content } from '../src/components/Content';
import { PageDialogs } from '../src/components/PageDialogs';
import type { RenderContent } from '../src/protocol';
import { settle } from './dom';
import { fakeShell } from './shell';

const URL = 'https://example.com/page?q=<b>';

function mountLink(content: RenderContent): { root: HTMLElement; unmount: () => void } {
  const root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(<><Content content={content} channelId="42" /><PageDialogs /></>, root));
  return { root, unmount: () => { act(() => render(null, root)); root.remove(); } };
}

async function click(element: HTMLElement): Promise<void> {
  await act(async () => {
    element.click();
    await settle();
  });
}

const link: RenderContent = { c: [{ t: 'link', href: URL, c: ['a site'], do: 'warn', arg: 'example.com' }] };

for (const trust of [true, false]) {
  test(`an untrusted link warns first; Visit Site opens it confirmed${trust ? ', trusting the host when ticked' : ''}`, async () => {
    const shell = fakeShell((action, args) =>
      action === 'openLink' && !args.confirmed ? { outcome: 'warn', host: 'example.com' } : { outcome: 'opened' });
    const { root, unmount } = mountLink(link);
    try {
      const anchor = root.querySelector<HTMLAnchorElement>('a.link')!;
      await click(anchor);
      assert.deepEqual(shell.actions, [{ action: 'openLink', args: { url: URL, channelId: '42' } }]);

      const dialog = root.querySelector<HTMLElement>('[role="dialog"]')!;
      assert.ok(dialog, 'the warning is shown');
      assert.equal(dialog.getAttribute('aria-modal'), 'true');
      assert.equal(dialog.querySelector('h2')!.textContent, 'External Link Warning');
      assert.ok(dialog.textContent!.includes('You are about to leave Nerix'));
      assert.ok(dialog.textContent!.includes('Destination URL:'));
      assert.equal(dialog.querySelector('.link-warning-url')!.textContent, URL);
      assert.equal(dialog.querySelector('label strong')!.textContent, 'example.com');
      assert.equal(dialog.querySelector('label')!.textContent, 'Always trust example.com — skip this warning next time');
      const buttons = Array.from(dialog.querySelectorAll('button')).map((button) => button.textContent);
      assert.deepEqual(buttons, ['Cancel', 'Visit Site']);
      const visit = Array.from(dialog.querySelectorAll('button')).find((button) => button.textContent === 'Visit Site')!;
      assert.equal(document.activeElement, visit, 'the confirm button has the focus');

      if (trust) act(() => dialog.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
      await click(visit);
      assert.deepEqual(shell.actions[1], {
        action: 'openLink', args: { url: URL, channelId: '42', confirmed: true, trustHost: trust },
      });
      assert.equal(root.querySelector('[role="dialog"]'), null, 'the warning closed');
      assert.equal(document.activeElement, anchor, 'the focus went back to the link');
    } finally {
      unmount();
      shell.restore();
    }
  });
}

test('Escape and Cancel close the warning without opening anything', async () => {
  const shell = fakeShell(() => ({ outcome: 'warn', host: '' }));
  const { root, unmount } = mountLink(link);
  try {
    await click(root.querySelector<HTMLElement>('a.link')!);
    assert.equal(root.querySelector('[role="dialog"] input'), null, 'no host, nothing to trust');
    act(() => { document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); });
    assert.equal(root.querySelector('[role="dialog"]'), null);
    await click(root.querySelector<HTMLElement>('a.link')!);
    const cancel = Array.from(root.querySelectorAll('[role="dialog"] button')).find((b) => b.textContent === 'Cancel') as HTMLElement;
    await click(cancel);
    assert.equal(root.querySelector('[role="dialog"]'), null);
    assert.deepEqual(shell.actions.map((call) => call.args.confirmed), [undefined, undefined]);
  } finally {
    unmount();
    shell.restore();
  }
});

const OUTCOMES: [string, string][] = [
  ['denied', 'Channel Access Denied'],
  ['secret', 'Secret Link Found!'],
  ['invite', 'Not available yet'],
  ['theme', 'Not available yet'],
];
for (const [outcome, title] of OUTCOMES) {
  test(`the outcome "${outcome}" shows "${title}"`, async () => {
    const shell = fakeShell(() => ({ outcome, arg: 'x' }));
    const { root, unmount } = mountLink(link);
    try {
      await click(root.querySelector<HTMLElement>('a.link')!);
      const dialog = root.querySelector('[role="dialog"]')!;
      assert.equal(dialog.querySelector('h2')!.textContent, title);
      const okay = dialog.querySelector<HTMLElement>('button')!;
      assert.equal(okay.textContent, 'Okay');
      assert.equal(document.activeElement, okay);
      await click(okay);
      assert.equal(root.querySelector('[role="dialog"]'), null);
    } finally {
      unmount();
      shell.restore();
    }
  });
}

test('routes and opened links show nothing; a jump link with a path navigates in place', async () => {
  const shell = fakeShell(() => ({ outcome: 'route' }));
  const { root, unmount } = mountLink({ c: [
    { t: 'link', href: 'https://nerix.test/channels/@me', c: ['home'], do: 'route', arg: '/channels/@me' },
    { t: 'jump', href: 'https://nerix.test/channels/1/2/3', path: '/channels/1/2/3', label: 'Jump to the message in Guild',
      place: { name: 'Guild' }, msg: true },
  ] });
  try {
    await click(root.querySelector<HTMLElement>('a.link')!);
    const jump = root.querySelector<HTMLElement>('a.jump-link')!;
    assert.equal(jump.getAttribute('aria-label'), 'Jump to the message in Guild');
    await click(jump);
    assert.deepEqual(shell.actions, [
      { action: 'openLink', args: { url: 'https://nerix.test/channels/@me', channelId: '42' } },
      { action: 'navigate', args: { path: '/channels/1/2/3' } },
    ]);
    assert.equal(root.querySelector('[role="dialog"]'), null);
  } finally {
    unmount();
    shell.restore();
  }
});
