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

// A dialog a click in rendered content can open.
export interface DialogTexts {
  title: string;
  body: string;
  confirm: string;
}

// The fixed texts of rendered content, sent once with the app view. "<0>…</0>" marks the part
// drawn in bold; "{hostname}" and "{0}" are filled in by the page.
export interface RenderTexts {
  warn: {
    title: string;
    heading: string;
    body: string;
    destination: string;
    trust: string;
    cancel: string;
    confirm: string;
  };
  denied: DialogTexts;
  secret: DialogTexts;
  missingConnect: DialogTexts;
  spoiler: string;
  copyCode: string;
  copied: string;
  emojiFailed: string;
  latexError: string;
  unknownError: string;
  renderError: string;
}

export interface AppView {
  view: 'app';
  route: string;
  state: AppState;
  problem?: { title: string; text: string; button: string; changeInstance?: boolean };
  theme: 'dark' | 'light' | 'system';
  user?: UserSummary;
  canGoBack?: boolean;
  canGoForward?: boolean;
  // The oldest dialog the core has open: a failure to tell or a question to confirm.
  dialog?: CoreDialog;
  // Short notices of the core, oldest first; each goes by itself.
  toasts?: { id: number; text: string }[];
  texts?: RenderTexts;
}

export interface CoreDialog {
  id: number;
  title: string;
  text: string;
  confirm: string;
  cancel?: string;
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

// Message content as the core rendered it. Every string in it is set as text, never as markup.
export interface RenderContent {
  c: RenderNode[];
  // Emoji are drawn large.
  jumbo?: boolean;
  // A reply preview: one line-clamped line.
  clamp?: boolean;
  // Nothing in the tree is clickable.
  inert?: boolean;
  // Drawing failed: this text is shown instead of the nodes.
  error?: string;
}

export type RenderNode =
  | string
  | FormatNode
  | SpoilerNode
  | HeadingNode
  | AlertNode
  | ListNode
  | InlineCodeNode
  | CodeBlockNode
  | LinkNode
  | JumpNode
  | MentionNode
  | EmojiNode
  | TimeNode;

export interface FormatNode {
  t: 'b' | 'i' | 'u' | 's' | 'sub' | 'quote';
  c: RenderNode[];
}

export interface SpoilerNode {
  t: 'spoiler';
  c: RenderNode[];
  block?: boolean;
  // Shown without a click (the user's spoiler setting).
  open?: boolean;
  // Revealing one spoiler reveals every spoiler of the message with the same key.
  g?: string;
}

export interface HeadingNode {
  t: 'h';
  l: number;
  c: RenderNode[];
  id?: string;
}

export interface AlertNode {
  t: 'alert';
  k: 'note' | 'tip' | 'important' | 'warning' | 'caution';
  title: string;
  c: RenderNode[];
}

export interface ListNode {
  t: 'list';
  items: RenderNode[][];
  ol?: boolean;
  start?: number;
  // Digit width of the largest number.
  w?: number;
}

export interface InlineCodeNode {
  t: 'code';
  v: string;
}

export interface CodeBlockNode {
  t: 'pre';
  v: string;
  lang?: string;
  tex?: boolean;
}

export type LinkAction = 'open' | 'warn' | 'invite' | 'theme' | 'route' | 'denied' | 'secret' | 'devSettings' | 'none';

export interface LinkNode {
  t: 'link';
  href: string;
  c: RenderNode[];
  do: LinkAction;
  arg?: string;
}

export interface JumpNode {
  t: 'jump';
  href: string;
  path: string;
  label: string;
  place?: { name: string; icon?: string; kind?: 'dm' | 'group' | 'notes' };
  channel?: { name: string; kind?: 'text' | 'voice' | 'link' | 'category' };
  msg?: boolean;
  inert?: boolean;
}

export interface MentionNode {
  t: 'mention';
  k: 'user' | 'role' | 'channel' | 'everyone' | 'here' | 'command';
  v: string;
  id?: string;
  color?: string;
  kind?: 'text' | 'voice' | 'link';
  path?: string;
  dialog?: 'missingConnect';
}

export interface EmojiNode {
  t: 'emoji';
  v: string;
  ch?: string;
  id?: string;
  src?: string;
  big?: string;
  anim?: boolean;
  guild?: string;
}

export interface TimeNode {
  t: 'time';
  v: string;
  tip: string;
  rel: string;
  tense: 'past' | 'today' | 'future';
  live?: boolean;
}

// What the core answers to "openLink".
export interface OpenLinkOutcome {
  outcome: 'route' | 'opened' | 'warn' | LinkAction;
  host?: string;
  arg?: string;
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
  content?: RenderContent;
  edited?: boolean;
  state?: 'SENT' | 'SENDING' | 'FAILED' | 'EDITING';
  mentioned?: boolean;
  reply?: { state: 'LOADED' | 'NOT_LOADED' | 'DELETED'; id?: string; author?: string; authorColor?: string; content?: RenderContent };
  attachments?: { id: string; filename: string; size: string; url: string; image: boolean; width?: number; height?: number }[];
  reactions?: { emoji: { name: string; id?: string; url?: string }; count: number; me: boolean }[];
  stickers?: StickerView[];
  highlighted?: boolean;
  // The user's own sent message: it can be edited and deleted.
  own?: boolean;
  // The text while the message is edited in place.
  editing?: string;
  // A pending message still sending its files: the key of its progress card in `uploads`.
  upload?: string;
}

export interface ComposerView {
  enabled: boolean;
  placeholder: string;
  // Files may be attached here (picker, paste, drop, voice messages).
  canAttach?: boolean;
  // The channel's unsent text, taken when the channel opens.
  draft?: string;
  reply?: { messageId: string; author: string; mentioning: boolean; canMention: boolean };
  // The files queued to go with the next message.
  attachments?: ComposerAttachmentView[];
  // Who else is typing here.
  typing?: { text: string; users: { name: string; color?: string }[] };
  // The channel's slowmode: the time left before the next send, or "Slowmode" with none left.
  slowmode?: { label: string; active: boolean; tooltip: string };
  // The sticker that goes with the next message, and the stickers the channel offers.
  sticker?: StickerView;
  stickers?: StickerView[];
  // Present where a microphone exists: whether a voice message is being recorded here.
  voice?: { recording: boolean };
  // Present for staff accounts: this channel's messages scheduled for later.
  scheduled?: { id: string; when: string; content: string }[];
}

export interface StickerView {
  id: string;
  name: string;
  url: string;
}

export interface ComposerAttachmentView {
  id: number;
  filename: string;
  size: string;
  kind: 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'archive' | 'code' | 'file';
  spoiler: boolean;
  // The window kept a preview of the file when it handed it over.
  preview: boolean;
  extension?: string;
  description?: string;
}

export interface PinsView {
  items: { id: string; author: NonNullable<MessageRow['author']>; time: string; content: MessageRow['content']; files?: string[] }[];
  loading: boolean;
  hasMore: boolean;
  error?: string;
}

// The progress card of a message still sending its files.
export interface UploadView {
  filename: string;
  size: string;
  progress?: number;
}

export interface MessagesView {
  view: 'messages';
  channelId?: string;
  header?: { title: string; topic?: string; type: string };
  composer?: ComposerView;
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
  loading: boolean;
  ready: boolean;
  jumpTarget?: string;
  uploads?: Record<string, UploadView>;
  // The pinned messages panel, while it is open.
  pins?: PinsView;
  order: string[];
  rows?: MessageRow[];
  removed?: string[];
  reset?: boolean;
}

export type AnyView = AppView | SignInView | GuildRailView | SidebarView | MessagesView;
