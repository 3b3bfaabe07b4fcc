// A modal dialog holds the keyboard: it takes the focus when it opens (its first control),
// Tab and Shift+Tab go round its own controls and never reach the page under it, and when
// it closes the focus goes back to where it was.
import type { Attachment } from 'svelte/attachments';

const focusable = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export const modalFocus: Attachment<HTMLElement> = (dialog) => {
  const before = document.activeElement;
  const controls = (): HTMLElement[] => [...dialog.querySelectorAll<HTMLElement>(focusable)];
  controls()[0]?.focus();

  function onKeyDown(event: KeyboardEvent): void {
    if (event.key !== 'Tab') return;
    const own = controls();
    if (own.length === 0) return;
    event.preventDefault();
    const at = own.indexOf(document.activeElement as HTMLElement);
    const step = event.shiftKey ? own.length - 1 : 1;
    const next = at < 0 ? (event.shiftKey ? own.length - 1 : 0) : (at + step) % own.length;
    own[next].focus();
  }
  window.addEventListener('keydown', onKeyDown, true);

  return () => {
    window.removeEventListener('keydown', onKeyDown, true);
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body || dialog.contains(focused);
    if (lost && before instanceof HTMLElement && before.isConnected) before.focus();
  };
};
