// The guild rail: home, then guilds and folders; arrows move between items.
import { useEffect, useState } from 'preact/hooks';
import { perform } from '../client';
import { moveListFocus } from '../listFocus';
import type { FolderItem, GuildItem, GuildRailView } from '../protocol';
import { Avatar } from './Avatar';
import { HomeIcon } from './Icons';

function moveFocus(event: KeyboardEvent) {
  moveListFocus(event, '.guild-rail [data-rail-item]');
}

function Guild({ guild }: { guild: GuildItem }) {
  return (
    <div class={`rail-item${guild.selected ? ' rail-selected' : ''}`}>
      <span class="rail-pill" aria-hidden="true" />
      <button type="button" class="rail-button" data-rail-item aria-label={guild.name} title={guild.name}
        aria-current={guild.selected ? 'page' : undefined} disabled={guild.unavailable}
        onClick={() => perform('navigate', { path: `/channels/${guild.id}` })}>
        <Avatar name={guild.name} initials={guild.initials} color={guild.color} src={guild.icon} size={44} square />
      </button>
    </div>
  );
}

function Folder({ folder }: { folder: FolderItem }) {
  const [open, setOpen] = useState(folder.selected);
  // Arriving at one of its guilds from elsewhere (a link, back) opens the folder.
  useEffect(() => {
    if (folder.selected) setOpen(true);
  }, [folder.selected]);
  const label = folder.name ?? 'Folder';
  const color = folder.color !== undefined ? `#${folder.color.toString(16).padStart(6, '0')}` : undefined;
  return (
    <div class={`rail-folder${open ? ' rail-folder-open' : ''}`} style={color ? { '--folder-color': color } : undefined}>
      <div class={`rail-item${!open && folder.selected ? ' rail-selected' : ''}`}>
        <span class="rail-pill" aria-hidden="true" />
        <button type="button" class="rail-button rail-folder-button" data-rail-item aria-expanded={open}
          aria-label={label} title={label} onClick={() => setOpen(!open)}>
          <span class="folder-icon" aria-hidden="true">
            {folder.guilds.slice(0, 4).map((guild) => <span key={guild.id} class={`folder-mini avatar-color-${guild.color}`}>{guild.initials.slice(0, 1)}</span>)}
          </span>
        </button>
      </div>
      {open && folder.guilds.map((guild) => <Guild key={guild.id} guild={guild} />)}
    </div>
  );
}

export function GuildRail({ view }: { view: GuildRailView }) {
  return (
    <nav class="guild-rail" aria-label="Servers" onKeyDown={moveFocus}>
      <div class={`rail-item${view.homeSelected ? ' rail-selected' : ''}`}>
        <span class="rail-pill" aria-hidden="true" />
        <button type="button" class="rail-button rail-home" data-rail-item aria-label="Direct Messages"
          title="Direct Messages" aria-current={view.homeSelected ? 'page' : undefined}
          onClick={() => perform('navigate', { path: '/channels/@me' })}>
          <HomeIcon />
        </button>
      </div>
      <div class="rail-separator" role="separator" />
      {view.items.map((item) => (item.kind === 'folder'
        ? <Folder key={`folder-${item.id}`} folder={item} />
        : <Guild key={item.id} guild={item} />))}
    </nav>
  );
}
