import './dom';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { GuildRail } from '../src/components/GuildRail';
import type { GuildItem, GuildRailView } from '../src/protocol';

function guild(id: string, selected: boolean): GuildItem {
  return { kind: 'guild', id, name: `Guild ${id}`, initials: 'G', color: 1, selected, unavailable: false };
}

function rail(selectedInFolder: boolean): GuildRailView {
  return {
    view: 'guildRail', homeSelected: !selectedInFolder,
    items: [{ kind: 'folder', id: '7', name: 'Hobbies', selected: selectedInFolder, guilds: [guild('1', selectedInFolder), guild('2', false)] }],
  };
}

test('a folder opens when the selection moves into it, and a closed one still marks it', () => {
  const root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(<GuildRail view={rail(false)} />, root));
  const folderButton = () => root.querySelector<HTMLButtonElement>('.rail-folder-button')!;
  assert.equal(folderButton().getAttribute('aria-expanded'), 'false');

  // A link into one of its guilds: the folder opens and the guild is the current page.
  act(() => render(<GuildRail view={rail(true)} />, root));
  assert.equal(folderButton().getAttribute('aria-expanded'), 'true');
  assert.ok(root.querySelector('[aria-current="page"][aria-label="Guild 1"]'));

  // Closed by the user while one of its guilds is selected: the folder carries the mark.
  act(() => folderButton().click());
  assert.equal(folderButton().getAttribute('aria-expanded'), 'false');
  assert.ok(folderButton().closest('.rail-selected'));
  root.remove();
});
