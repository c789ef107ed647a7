// The page's entry: draws the window and connects it to the client core.
import { render } from 'preact';
import { connect, perform } from './client';
import { App } from './components/App';
import { isShell, platform } from './native';

const root = document.documentElement;
root.classList.add(isShell() ? 'platform-native' : 'platform-web', `platform-${platform()}`);
window.addEventListener('focus', () => root.classList.add('window-focused'));
window.addEventListener('blur', () => root.classList.remove('window-focused'));
if (document.hasFocus()) root.classList.add('window-focused');

// Back and forward: Alt+Left/Right and the mouse's side buttons.
window.addEventListener('keydown', (event) => {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if (event.key === 'ArrowLeft') {
    event.preventDefault();
    perform('back');
  } else if (event.key === 'ArrowRight') {
    event.preventDefault();
    perform('forward');
  }
});
window.addEventListener('mouseup', (event) => {
  if (event.button === 3) perform('back');
  else if (event.button === 4) perform('forward');
});

render(<App />, document.getElementById('app')!);
connect().catch((error: unknown) => console.error('Failed to connect to the client core', error));
