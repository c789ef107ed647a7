// The page's connection to the client core: the views it publishes, as signals, and the actions
// the page sends back.
import { signal } from '@preact/signals';
import type { AppView, GuildRailView, MessageRow, MessagesView, SidebarView, SignInView, AnyView } from './protocol';
import { invoke, isShell, listen } from './native';

export const VIEW_EVENT = 'desktop:view';
export const ACTION_COMMAND = 'client_action';

export const app = signal<AppView | null>(null);
export const signIn = signal<SignInView | null>(null);
export const guildRail = signal<GuildRailView | null>(null);
export const sidebar = signal<SidebarView | null>(null);

// The message list keeps its rows by id; the core sends only the rows that changed.
export interface MessageList {
  view: Omit<MessagesView, 'rows' | 'removed' | 'reset'>;
  rows: Map<string, MessageRow>;
}
export const messages = signal<MessageList | null>(null);

// The last failure of an action the user should see (a failed send, a refused action).
export const actionError = signal<string | null>(null);

export function applyView(update: AnyView): void {
  switch (update.view) {
    case 'app':
      app.value = update;
      break;
    case 'signIn':
      signIn.value = update;
      break;
    case 'guildRail':
      guildRail.value = update;
      break;
    case 'sidebar':
      sidebar.value = update;
      break;
    case 'messages':
      applyMessages(update);
      break;
  }
}

function applyMessages(update: MessagesView): void {
  const previous = messages.value;
  const rows =
    update.reset || !previous || previous.view.channelId !== update.channelId
      ? new Map<string, MessageRow>()
      : new Map(previous.rows);
  for (const id of update.removed ?? []) rows.delete(id);
  for (const row of update.rows ?? []) rows.set(row.id, row);
  const { rows: _rows, removed: _removed, reset: _reset, ...view } = update;
  messages.value = { view, rows };
}

// Sends an action; resolves to its outcome, or rejects with the core's error text.
export async function act<T = unknown>(action: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!isShell()) throw new Error('The client core runs only inside Nerix Desktop');
  return invoke<T>(ACTION_COMMAND, { action, args });
}

// Runs an action the user started; a failure shows as the action error.
export function perform(action: string, args: Record<string, unknown> = {}): void {
  act(action, args).catch((error: unknown) => {
    actionError.value = error instanceof Error ? error.message : String(error);
  });
}

// The connection problem's retry: the shell reopens the client core, whose views start over, so
// the page asks for every view again once the core is back.
export async function retryStart(): Promise<void> {
  await act('retryStart');
  await act('views.sync');
}

// Follows the core's views; the core sends every view once the page asks.
export async function connect(): Promise<void> {
  if (!isShell()) return;
  await listen(VIEW_EVENT, (payload) => {
    const updates = (payload as { updates?: AnyView[] } | null)?.updates ?? [];
    for (const update of updates) applyView(update);
  });
  await act('views.sync');
}
