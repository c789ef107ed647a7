import './dom';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { Content } from '../src/components/Content';
import { pageDialog } from '../src/dialogs';
import type { RenderContent } from '../src/protocol';
import { settle } from './dom';
import { fakeShell } from './shell';

function mount(node: preact.ComponentChild): HTMLElement {
  const root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(node, root));
  return root;
}

const HOSTILE = '<img src=x onerror=alert(1)>';

test('text that looks like markup stays text in every node that carries text', () => {
  const content: RenderContent = { c: [
    HOSTILE,
    { t: 'i', c: [HOSTILE] },
    { t: 'h', l: 1, id: 'x', c: [HOSTILE] },
    { t: 'alert', k: 'warning', title: HOSTILE, c: [HOSTILE] },
    { t: 'list', items: [[HOSTILE], [{ t: 'code', v: HOSTILE }]], ol: true, start: 3, w: 1 },
    { t: 'pre', v: `<div>${HOSTILE}</div>`, lang: 'html' },
    { t: 'pre', v: HOSTILE, lang: 'latex', tex: true },
    { t: 'link', href: 'https://example.com/"><img src=x>', c: [HOSTILE], do: 'warn', arg: 'example.com' },
    { t: 'mention', k: 'user', v: `@${HOSTILE}`, id: '1' },
    { t: 'emoji', v: `:${HOSTILE}:` },
    { t: 'time', v: HOSTILE, tip: HOSTILE, rel: HOSTILE, tense: 'past' },
  ] };
  const root = mount(<Content content={content} />);
  assert.equal(root.querySelectorAll('img').length, 0);
  const highlighted = Array.from(root.querySelectorAll('pre code *'));
  assert.ok(highlighted.length > 0, 'html is highlighted');
  assert.deepEqual([...new Set(highlighted.map((element) => element.tagName))], ['SPAN'], 'the code itself adds no elements');
  assert.ok(root.querySelector('pre code')!.textContent!.includes(`<div>${HOSTILE}</div>`));
  assert.equal(root.querySelector('h3')!.textContent, HOSTILE);
  assert.equal(root.querySelector('ol')!.getAttribute('start'), '3');
  assert.equal(root.querySelector('.link')!.textContent, HOSTILE);
  assert.equal(root.querySelector('.timestamp')!.getAttribute('title'), `${HOSTILE}\n${HOSTILE}`);
  assert.equal(root.querySelectorAll('script').length, 0);
});

test('a link only carries a web address as its target', () => {
  const root = mount(<Content content={{ c: [
    { t: 'link', href: 'javascript:alert(1)', c: ['bad'], do: 'warn' },
    { t: 'link', href: 'https://example.com/', c: ['good'], do: 'warn' },
  ] }} />);
  const [bad, good] = Array.from(root.querySelectorAll('a'));
  assert.equal(bad.getAttribute('href'), null);
  assert.equal(bad.getAttribute('role'), 'link');
  assert.equal(good.getAttribute('href'), 'https://example.com/');
});

test('spoilers: a group opens together, by click or key; open ones show at once; inert ones stay shut', () => {
  const root = mount(<Content content={{ c: [
    { t: 'spoiler', g: 'https://example.com/a', c: ['link'] },
    { t: 'spoiler', g: 'https://example.com/a', block: true, c: ['embed'] },
    { t: 'spoiler', c: ['alone'] },
    { t: 'spoiler', c: ['also alone'] },
    { t: 'spoiler', open: true, c: ['open'] },
  ] }} />);
  const shown = () => Array.from(root.querySelectorAll('.spoiler')).map((s) => s.classList.contains('spoiler-shown'));
  assert.deepEqual(shown(), [false, false, false, false, true]);
  const hidden = root.querySelectorAll<HTMLElement>('.spoiler-hidden');
  assert.equal(hidden[0].getAttribute('role'), 'button');
  assert.equal(hidden[0].tabIndex, 0);
  assert.equal(hidden[0].getAttribute('aria-label'), 'Click to reveal spoiler');
  act(() => hidden[1].click());
  assert.deepEqual(shown(), [true, true, false, false, true]);
  act(() => { root.querySelectorAll<HTMLElement>('.spoiler-hidden')[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); });
  assert.deepEqual(shown(), [true, true, true, false, true], 'a spoiler without a group opens alone');

  const inert = mount(<Content content={{ c: [{ t: 'spoiler', c: ['reply'] }], inert: true, clamp: true }} />);
  const covered = inert.querySelector<HTMLElement>('.spoiler')!;
  assert.equal(covered.getAttribute('role'), null);
  act(() => covered.click());
  assert.ok(covered.classList.contains('spoiler-hidden'));
  assert.ok(inert.querySelector('.content-clamp.content-inert'));
});

test('inert content has nothing to click', () => {
  const root = mount(<Content content={{ inert: true, c: [
    { t: 'link', href: 'https://example.com/', c: ['site'], do: 'open' },
    { t: 'jump', href: 'https://nerix.test/channels/1/2', path: '/channels/1/2', label: 'Jump to #general', channel: { name: 'general', kind: 'text' } },
    { t: 'mention', k: 'channel', v: 'general', kind: 'text', path: '/channels/1/2' },
  ] }} />);
  assert.equal(root.querySelectorAll('a, button, [role="button"], [role="link"], [tabindex]').length, 0);
  assert.equal(root.textContent, 'sitegeneralgeneral');
});

test('mentions: a role colour is a custom property, a channel navigates or shows its dialog', async () => {
  const shell = fakeShell();
  try {
    const root = mount(<Content content={{ c: [
      { t: 'mention', k: 'role', v: '@Mods', color: '#ff8800' },
      { t: 'mention', k: 'role', v: '@Bad', color: 'red; background: url(x)' },
      { t: 'mention', k: 'channel', v: 'general', kind: 'text', path: '/channels/1/2' },
      { t: 'mention', k: 'channel', v: 'Lounge', kind: 'voice', dialog: 'missingConnect' },
    ] }} />);
    const [role, bad, channel] = Array.from(root.querySelectorAll<HTMLElement>('.mention'));
    assert.equal(role.style.getPropertyValue('--mention-color'), '#ff8800');
    assert.equal(bad.getAttribute('style'), null);
    await act(async () => {
      channel.click();
      await settle();
    });
    assert.deepEqual(shell.actions, [{ action: 'navigate', args: { path: '/channels/1/2' } }]);
    act(() => root.querySelector<HTMLElement>('.mention-button')!.click());
    assert.equal(pageDialog.value?.kind, 'notice');
    assert.equal(pageDialog.value?.kind === 'notice' && pageDialog.value.title, 'Missing Permissions');
  } finally {
    act(() => { pageDialog.value = null; });
    shell.restore();
  }
});

test('emoji: characters as text (large when jumbo), custom ones as images that say when they fail', () => {
  const root = mount(<Content content={{ jumbo: true, c: [
    { t: 'emoji', v: ':smile:', ch: '😄' },
    { t: 'emoji', v: ':blob:', id: '5', src: 'https://cdn.nerix.test/emojis/5.webp?size=240' },
  ] }} />);
  const characters = root.querySelector('.emoji-text')!;
  assert.equal(characters.textContent, '😄');
  assert.ok(characters.classList.contains('emoji-jumbo'));
  const image = root.querySelector<HTMLImageElement>('img.emoji')!;
  assert.equal(image.alt, ':blob:');
  assert.ok(image.classList.contains('emoji-jumbo'));
  act(() => { image.dispatchEvent(new Event('error')); });
  assert.equal(root.querySelector<HTMLImageElement>('img.emoji')!.alt, ':blob: (failed to load)');
  assert.ok(root.querySelector('img.emoji-failed'));
});

test('a drawing error shows its text instead of the nodes', () => {
  const root = mount(<Content content={{ c: ['never shown'], error: 'Error rendering content' }} />);
  assert.equal(root.textContent, 'Error rendering content');
  assert.ok(root.querySelector('.content-error'));
});

test('malformed nodes draw nothing and break nothing', () => {
  const content = { c: ['a', null, 7, { t: 'nope', c: ['x'] }, { t: 'b' }, { t: 'list', items: 'no' }, 'b'] } as unknown as RenderContent;
  const root = mount(<Content content={content} />);
  assert.equal(root.textContent, 'ab');
});
