// The page's message lines, one per place a message shows. They live as long as the page,
// not as long as a tab: a success's timer then never removes a later message of the same
// place, whichever tab or button showed it.
import { MessageLine } from './messages';
import { page } from './pageState.svelte';

export const exportLine = new MessageLine((m) => (page.exportMessage = m));
export const backupLine = new MessageLine((m) => (page.backupMessage = m));
// The MCP tab's copy button shows both its own result and a failed switch-on.
export const mcpLine = new MessageLine((m) => (page.mcpMessage = m), 1500);
