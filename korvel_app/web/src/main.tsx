// The page's entry: draws the window and connects it to the client core.
import { render } from 'preact';
import { connect } from './client';
import { App } from './components/App';
import { followHistoryGestures } from './history';
import { isShell, platform } from './native';

const root = document.documentElement;
root.classList.add(isShell() ? 'platform-native' : 'platform-web', `platform-${platform()}`);
window.addEventListener('focus', () => root.classList.add('window-focused'));
window.addEventListener('blur', () => root.classList.remove('window-focused'));
if (document.hasFocus()) root.classList.add('window-focused');

followHistoryGestures();

render(<App />, document.getElementById('app')!);
connect().catch((error: unknown) => console.error('Failed to connect to the client core', error));
