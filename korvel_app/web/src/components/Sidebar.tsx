// The sidebar: a guild's channels under their categories (categories collapse), or the
// conversations at home; the user panel at the bottom.
import { useState } from 'preact/hooks';
import { perform } from '../client';
import { moveListFocus } from '../listFocus';
import type { ChannelEntry, ConversationEntry, SidebarView, UserSummary } from '../protocol';
import { Avatar } from './Avatar';
import { ChevronIcon, GearIcon, PinIcon, channelIcon } from './Icons';

function moveFocus(event: KeyboardEvent) {
  moveListFocus(event, '.sidebar-list [data-list-item]');
}

function Channel({ channel }: { channel: ChannelEntry }) {
  return (
    <li>
      <button type="button" class={`channel${channel.selected ? ' channel-selected' : ''}${channel.depth ? ' channel-nested' : ''}`}
        data-list-item aria-current={channel.selected ? 'page' : undefined}
        onClick={() => perform('navigate', { path: channel.path })}>
        <span class="channel-icon">{channelIcon(channel.type)}</span>
        <span class="channel-name">{channel.name}</span>
      </button>
    </li>
  );
}

function Conversation({ entry }: { entry: ConversationEntry }) {
  return (
    <li>
      <button type="button" class={`channel conversation${entry.selected ? ' channel-selected' : ''}`} data-list-item
        aria-current={entry.selected ? 'page' : undefined} onClick={() => perform('navigate', { path: entry.path })}>
        <Avatar name={entry.name} initials={entry.initials} color={entry.color} src={entry.avatar} size={32} />
        <span class="channel-name">{entry.name}</span>
        {entry.pinned && <span class="conversation-pin" title="Pinned"><PinIcon /></span>}
      </button>
    </li>
  );
}

function GuildEntries({ view }: { view: SidebarView }) {
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const items = [];
  let category: string | null = null;
  for (const entry of view.entries) {
    if (entry.kind === 'category') {
      category = entry.id;
      const closed = collapsed[entry.id] ?? false;
      items.push(
        <li key={entry.id} class="category">
          <button type="button" class="category-button" data-list-item aria-expanded={!closed}
            onClick={() => setCollapsed({ ...collapsed, [entry.id]: !closed })}>
            <ChevronIcon open={!closed} />
            <span>{entry.name}</span>
          </button>
        </li>,
      );
      continue;
    }
    if (entry.kind !== 'channel') continue;
    if (entry.depth === 0) category = null;
    if (category && collapsed[category] && !entry.selected) continue;
    items.push(<Channel key={entry.id} channel={entry} />);
  }
  return <ul class="sidebar-list" role="list" onKeyDown={moveFocus}>{items}</ul>;
}

function UserPanel({ user, onSettings }: { user?: UserSummary; onSettings: () => void }) {
  if (!user) return null;
  return (
    <div class="user-panel">
      <Avatar name={user.name} initials={user.initials} color={user.color} src={user.avatar} size={32} />
      <div class="user-panel-names">
        <div class="user-panel-name">{user.name}</div>
        <div class="user-panel-tag">{user.tag}</div>
      </div>
      <button type="button" class="icon-button" aria-label="User Settings" title="User Settings" onClick={onSettings}>
        <GearIcon />
      </button>
    </div>
  );
}

export function Sidebar({ view, user, onSettings }: { view: SidebarView; user?: UserSummary; onSettings: () => void }) {
  return (
    <aside class="sidebar" aria-label={view.kind === 'home' ? 'Direct Messages' : `${view.title} channels`}>
      <header class="sidebar-header"><h2>{view.title}</h2></header>
      {view.kind === 'home'
        ? (
          <ul class="sidebar-list" role="list" onKeyDown={moveFocus}>
            {view.entries.map((entry) => entry.kind === 'conversation' && <Conversation key={entry.id} entry={entry} />)}
          </ul>
        )
        : <GuildEntries view={view} />}
      <UserPanel user={user} onSettings={onSettings} />
    </aside>
  );
}
