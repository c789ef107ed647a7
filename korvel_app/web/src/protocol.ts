// The views the client core publishes and the actions it takes. The core owns every piece of
// state and rule; the page draws these snapshots and sends the user's actions back.

export type AppState = 'LOADING' | 'CONNECTING' | 'READY' | 'SIGNED_OUT' | 'CONNECTION_PROBLEM';

export interface UserSummary {
  id: string;
  name: string;
  tag: string;
  initials: string;
  color: number;
  avatar?: string;
}

export interface AppView {
  view: 'app';
  route: string;
  state: AppState;
  problem?: { title: string; text: string; button: string };
  theme: 'dark' | 'light' | 'system';
  user?: UserSummary;
}

export interface SignInView {
  view: 'signIn';
  step: 'instance' | 'credentials' | 'mfa' | 'ipWait' | 'register' | 'forgot';
  busy: boolean;
  instance: { address: string; label?: string };
  email: string;
  errors: Record<string, string>;
  formError?: string;
  notice?: string;
  mfa?: {
    methods: { id: string; label: string }[];
    method?: string;
    hint: string;
    smsSent: boolean;
    submitting: boolean;
    error?: string;
  };
  ipWait?: { email: string; resendIn: number; error?: string };
  accounts: { userId: string; name: string; instance?: string; valid: boolean; current: boolean }[];
}

export interface GuildItem {
  kind: 'guild';
  id: string;
  name: string;
  initials: string;
  color: number;
  icon?: string;
  selected: boolean;
  unavailable: boolean;
}

export interface FolderItem {
  kind: 'folder';
  id: string;
  name?: string;
  color?: number;
  selected: boolean;
  guilds: GuildItem[];
}

export interface GuildRailView {
  view: 'guildRail';
  homeSelected: boolean;
  items: (GuildItem | FolderItem)[];
}

export interface CategoryEntry {
  kind: 'category';
  id: string;
  name: string;
}

export interface ChannelEntry {
  kind: 'channel';
  id: string;
  name: string;
  type: 'text' | 'voice' | 'link';
  depth: number;
  selected: boolean;
  path: string;
}

export interface ConversationEntry {
  kind: 'conversation';
  id: string;
  name: string;
  type: 'dm' | 'group' | 'notes';
  initials: string;
  color: number;
  avatar?: string;
  pinned: boolean;
  selected: boolean;
  path: string;
}

export interface SidebarView {
  view: 'sidebar';
  kind: 'guild' | 'home';
  guildId?: string;
  title: string;
  entries: (CategoryEntry | ChannelEntry | ConversationEntry)[];
}

// A node of a message's rendered content. User text only ever reaches the page as `text`
// attributes, which the page sets as text.
export interface RenderNode {
  k: string;
  t?: string;
  c?: RenderNode[];
  [attribute: string]: unknown;
}

export interface MessageRow {
  kind: 'message' | 'separator';
  id: string;
  label?: string;
  groupStart?: boolean;
  system?: boolean;
  author?: { id: string; name: string; color?: string; initials: string; avatarColor: number; avatar?: string };
  time?: string;
  timeTitle?: string;
  content?: RenderNode[];
  edited?: boolean;
  state?: 'SENT' | 'SENDING' | 'FAILED' | 'EDITING';
  mentioned?: boolean;
  reply?: { state: 'LOADED' | 'NOT_LOADED' | 'DELETED'; author?: string; authorColor?: string; content?: RenderNode[] };
  attachments?: { id: string; filename: string; size: string; url: string; image: boolean; width?: number; height?: number }[];
  reactions?: { emoji: { name: string; id?: string; url?: string }; count: number; me: boolean }[];
  highlighted?: boolean;
}

export interface MessagesView {
  view: 'messages';
  channelId?: string;
  header?: { title: string; topic?: string; type: string };
  composer?: { enabled: boolean; placeholder: string };
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
  loading: boolean;
  ready: boolean;
  jumpTarget?: string;
  order: string[];
  rows?: MessageRow[];
  removed?: string[];
  reset?: boolean;
}

export type AnyView = AppView | SignInView | GuildRailView | SidebarView | MessagesView;
