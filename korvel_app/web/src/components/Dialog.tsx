// A modal dialog: focus moves to its `data-autofocus` control (else the first one), Tab stays
// inside, Escape and a click outside close it, and the focus goes back where it came from.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

// The open dialogs, topmost last: Escape closes only the topmost.
const stack: object[] = [];

export function Dialog({ labelledBy, describedBy, onClose, returnFocus, className, children }: {
  labelledBy: string;
  describedBy?: string;
  onClose: () => void;
  returnFocus?: HTMLElement | null;
  className?: string;
  children: ComponentChildren;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const previous = returnFocus ?? (document.activeElement as HTMLElement | null);
    const element = dialog.current;
    (element?.querySelector<HTMLElement>('[data-autofocus]') ?? element?.querySelector<HTMLElement>(FOCUSABLE))?.focus();
    // Escape closes even when a click left the focus on the dialog's background.
    const token = {};
    stack.push(token);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || stack[stack.length - 1] !== token) return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      stack.splice(stack.indexOf(token), 1);
      if (previous?.isConnected) previous.focus();
    };
  }, []);

  const trap = (event: KeyboardEvent) => {
    if (event.key !== 'Tab') return;
    const focusable = Array.from(dialog.current!.querySelectorAll<HTMLElement>(FOCUSABLE));
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && (document.activeElement === first || !dialog.current!.contains(document.activeElement))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="layer" onClick={() => close.current()}>
      <div class={`dialog${className ? ` ${className}` : ''}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy}
        aria-describedby={describedBy} ref={dialog} tabIndex={-1} onKeyDown={trap}
        onClick={(event) => event.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}
