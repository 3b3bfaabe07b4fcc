// The pages' settings store: the shell's store service, opened on one file with
// automatic saving off, so nothing reaches the disk before an explicit save.

import { invoke } from '$lib/bridge';

export const settingsStoreFile = 'tovarine-settings.json';
export const settingsKey = 'settings';

export interface StoreHandle {
  rid: number;
}

export async function openSettingsStore(): Promise<StoreHandle> {
  const rid = await invoke<number>('plugin:store|load', {
    path: settingsStoreFile,
    options: { autoSave: false },
  });
  return { rid };
}

// The key's value, or undefined when the key does not exist.
export async function storeGet(store: StoreHandle, key: string): Promise<unknown> {
  const answer = await invoke<[unknown, boolean]>('plugin:store|get', { rid: store.rid, key });
  if (!Array.isArray(answer) || answer[1] !== true) return undefined;
  return answer[0];
}

export async function storeSet(store: StoreHandle, key: string, value: unknown): Promise<void> {
  await invoke('plugin:store|set', { rid: store.rid, key, value });
}

export async function storeSave(store: StoreHandle): Promise<void> {
  await invoke('plugin:store|save', { rid: store.rid });
}

// Opens the store and reads "settings"; undefined when no record is stored.
export async function readStoredSettings(): Promise<unknown> {
  const store = await openSettingsStore();
  return storeGet(store, settingsKey);
}
