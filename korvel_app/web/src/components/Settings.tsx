// The user's settings: theme, switching account and logging out. A dialog that traps focus and
// closes with Escape.
import { useEffect, useRef } from 'preact/hooks';
import { perform, signIn } from '../client';
import type { AppView } from '../protocol';

export function Settings({ app, onClose }: { app: AppView; onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    dialog.current?.querySelector<HTMLElement>('button, input')?.focus();
    return () => previous?.focus();
  }, []);
  const trap = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab') return;
    const focusable = Array.from(dialog.current!.querySelectorAll<HTMLElement>('button, input'));
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <div class="layer" onClick={onClose}>
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="settings-title" ref={dialog}
        onKeyDown={trap} onClick={(event) => event.stopPropagation()}>
        <h2 id="settings-title">User Settings</h2>
        <fieldset class="theme-choice">
          <legend>Theme</legend>
          {(['dark', 'light', 'system'] as const).map((theme) => (
            <label key={theme} class="radio">
              <input type="radio" name="theme" value={theme} checked={app.theme === theme}
                onChange={() => perform('setTheme', { theme })} />
              {theme === 'dark' ? 'Dark' : theme === 'light' ? 'Light' : 'Sync with computer'}
            </label>
          ))}
        </fieldset>
        {(signIn.value?.accounts.length ?? 0) > 1 && (
          <section class="accounts" aria-label="Switch accounts">
            <h3>Switch accounts</h3>
            <ul>
              {signIn.value!.accounts.filter((account) => !account.current).map((account) => (
                <li key={account.userId}>
                  <button type="button" class="account-button"
                    onClick={() => { onClose(); perform('signIn.switchAccount', { userId: account.userId }); }}>
                    <span class="account-name">{account.name}</span>
                    {account.instance && <span class="account-instance">{account.instance}</span>}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <div class="dialog-actions">
          <button type="button" class="button danger" onClick={() => { onClose(); perform('logout'); }}>Log Out</button>
          <button type="button" class="button primary" onClick={onClose}>Done</button>
        </div>
      </div>
    </div>
  );
}
