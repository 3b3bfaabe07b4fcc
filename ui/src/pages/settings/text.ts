// Texts of the settings page in its working copy's language.
import { lookupText, type TextEntries, type TextKey } from '$lib/i18n';
import { page } from './pageState.svelte';

export function t<K extends TextKey>(key: K): TextEntries[K] {
  return lookupText(page.workingSettings.language, key);
}
