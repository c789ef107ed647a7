// Back and forward through the client's history: Alt+Left and Alt+Right, and the mouse's back
// and forward buttons. The core keeps the history; the page only asks it to move.
import { perform } from './client';
import { platform } from './native';

const BACK_BUTTON = 3;
const FORWARD_BUTTON = 4;

// On macOS Option+Left and Option+Right move the caret by words; text fields keep them there.
function isTextEditing(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement || target.isContentEditable;
}

// Follows the gestures on `target`; returns the function that stops following them.
export function followHistoryGestures(target: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (platform() === 'macos' && isTextEditing(event.target)) return;
    if (event.key === 'ArrowLeft') {
      event.preventDefault();
      perform('back');
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      perform('forward');
    }
  };
  // The side buttons' presses are swallowed so that the web view does not move on its own.
  const swallow = (event: MouseEvent) => {
    if (event.button === BACK_BUTTON || event.button === FORWARD_BUTTON) event.preventDefault();
  };
  const onMouseUp = (event: MouseEvent) => {
    if (event.button === BACK_BUTTON) {
      event.preventDefault();
      perform('back');
    } else if (event.button === FORWARD_BUTTON) {
      event.preventDefault();
      perform('forward');
    }
  };
  target.addEventListener('keydown', onKey);
  target.addEventListener('mousedown', swallow);
  target.addEventListener('mouseup', onMouseUp);
  return () => {
    target.removeEventListener('keydown', onKey);
    target.removeEventListener('mousedown', swallow);
    target.removeEventListener('mouseup', onMouseUp);
  };
}
