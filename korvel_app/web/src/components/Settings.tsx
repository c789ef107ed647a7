// The user's settings: theme, switching account and logging out.
import { perform, signIn } from '../client';
import type { AppView } from '../protocol';
import { Dialog } from './Dialog';

export function Settings({ app, onClose }: { app: AppView; onClose: () => void }) {
  return (
    <Dialog labelledBy="settings-title" onClose={onClose}>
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
    </Dialog>
  );
}
