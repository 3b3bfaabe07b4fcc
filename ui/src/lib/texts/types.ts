import type { en } from './en';

// Every key of the English record, and the kind of entry it has there.
export type TextKey = keyof typeof en;
export type TextEntries = typeof en;

// Another language's record: the keys it carries, each of the same kind as in English.
export type TextRecord = Partial<TextEntries>;
