// A stand-in for the desktop shell's bridge: records every command the page sends and answers
// the client core's actions from a table.
export interface ActionCall {
  action: string;
  args: Record<string, unknown>;
}

export function fakeShell(answer: (action: string, args: Record<string, unknown>) => unknown = () => ({ ok: true })) {
  const actions: ActionCall[] = [];
  window.__SHELL_INTERNALS__ = {
    invoke: async (command: string, payload: unknown) => {
      if (command !== 'client_action') return null;
      const { action, args } = payload as { action: string; args: Record<string, unknown> };
      actions.push({ action, args });
      return answer(action, args);
    },
    transformCallback: () => 1,
    unregisterCallback: () => undefined,
  };
  return {
    actions,
    restore: () => { delete window.__SHELL_INTERNALS__; },
  };
}
