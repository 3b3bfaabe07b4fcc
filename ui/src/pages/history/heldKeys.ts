// Keys pressed while the approval dialog was open. Their auto-repeat must not reach the
// list once the dialog has closed, or holding Enter on "Approve" would go on to choose
// the selected entry behind it.

const heldFromDialog = new Set<string>();

export function noteDialogKey(code: string): void {
  heldFromDialog.add(code);
}

export function releaseKey(code: string): void {
  heldFromDialog.delete(code);
}

export function isRepeatOfDialogKey(event: { code: string; repeat: boolean }): boolean {
  return event.repeat && heldFromDialog.has(event.code);
}
