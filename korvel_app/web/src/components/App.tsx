// The window: the title bar, then sign-in, the connection problem, a loading screen or the
// client (guild rail, sidebar, messages) depending on the core's state.
import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { actionError, app, guildRail, messages, perform, retryStart, sidebar, signIn } from '../client';
import { settingsOpen } from '../dialogs';
import type { AppView } from '../protocol';
import { GuildRail } from './GuildRail';
import { MessagePane } from './MessagePane';
import { PageDialogs } from './PageDialogs';
import { Settings } from './Settings';
import { Sidebar } from './Sidebar';
import { SignIn } from './SignIn';
import { Titlebar } from './Titlebar';

// The user left the connection problem to enter another instance.
const changingInstance = signal(false);

function retryAfterProblem(): Promise<void> {
  return retryStart().catch((error: unknown) => {
    actionError.value = error instanceof Error ? error.message : String(error);
  });
}

function useTheme(theme: string | undefined) {
  useEffect(() => {
    const root = document.documentElement;
    const apply = () => {
      const dark = theme === 'system' ? window.matchMedia('(prefers-color-scheme: dark)').matches : theme !== 'light';
      root.dataset.theme = dark ? 'dark' : 'light';
    };
    apply();
    if (theme !== 'system') return undefined;
    const query = window.matchMedia('(prefers-color-scheme: dark)');
    query.addEventListener('change', apply);
    return () => query.removeEventListener('change', apply);
  }, [theme]);
}

function Loading({ text }: { text: string }) {
  return (
    <main class="loading-screen" aria-busy="true">
      <div class="spinner" role="status" aria-label={text} />
      <p>{text}</p>
    </main>
  );
}

function Toast() {
  const error = actionError.value;
  useEffect(() => {
    if (!error) return undefined;
    const timer = setTimeout(() => { actionError.value = null; }, 6000);
    return () => clearTimeout(timer);
  }, [error]);
  const notices = app.value?.toasts ?? [];
  if (!error && notices.length === 0) return null;
  return (
    <div class="toasts">
      {error && <div class="toast" role="alert">{error}</div>}
      {notices.map((notice) => (
        <div key={notice.id} class="toast toast-notice" role="status"
          onClick={() => perform('toast.dismiss', { id: notice.id })}>{notice.text}</div>
      ))}
    </div>
  );
}

function ConnectionProblem({ problem, onChangeInstance }: { problem: NonNullable<AppView['problem']>; onChangeInstance: () => void }) {
  const [retrying, setRetrying] = useState(false);
  const retry = () => {
    setRetrying(true);
    void retryAfterProblem().finally(() => setRetrying(false));
  };
  return (
    <main class="problem-screen" role="alert">
      <h1>{problem.title}</h1>
      <p>{problem.text}</p>
      <button type="button" class="button primary" disabled={retrying} aria-busy={retrying} onClick={retry}>{problem.button}</button>
      {problem.changeInstance && (
        <button type="button" class="link-button" disabled={retrying} onClick={onChangeInstance}>Change instance</button>
      )}
    </main>
  );
}

export function App() {
  const view = app.value;
  useTheme(view?.theme);
  let body;
  if (!view || view.state === 'LOADING') {
    body = <Loading text="Starting Nerix…" />;
  } else if (view.state === 'CONNECTION_PROBLEM' && view.problem && changingInstance.value && signIn.value?.step === 'instance') {
    // Another instance chosen here starts the client again once it is found.
    body = <SignIn view={signIn.value} onDiscovered={() => { changingInstance.value = false; void retryAfterProblem(); }} />;
  } else if (view.state === 'CONNECTION_PROBLEM' && view.problem) {
    body = <ConnectionProblem problem={view.problem} onChangeInstance={() => {
      changingInstance.value = true;
      perform('signIn.show', { step: 'instance' });
    }} />;
  } else if (view.state === 'SIGNED_OUT') {
    body = signIn.value ? <SignIn view={signIn.value} /> : <Loading text="Starting Nerix…" />;
  } else if (view.state !== 'READY') {
    body = <Loading text="Connecting…" />;
  } else {
    body = (
      <div class="client">
        {guildRail.value && <GuildRail view={guildRail.value} />}
        {sidebar.value && <Sidebar view={sidebar.value} user={view.user} onSettings={() => { settingsOpen.value = true; }} />}
        <MessagePane list={messages.value} />
        {settingsOpen.value && <Settings app={view} onClose={() => { settingsOpen.value = false; }} />}
      </div>
    );
  }
  return (
    <>
      <Titlebar />
      <div class="app" data-state={view?.state ?? 'LOADING'}>{body}</div>
      <PageDialogs />
      <Toast />
    </>
  );
}
