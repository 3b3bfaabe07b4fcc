// Texts of the history page in its current language (English where the language lacks one).

import { lookupText, type TextEntries, type TextKey } from '$lib/i18n';

type PlainKey = { [K in TextKey]: TextEntries[K] extends string ? K : never }[TextKey];
type ParamKey = { [K in TextKey]: TextEntries[K] extends (value: never) => string ? K : never }[TextKey];
type ParamOf<K extends ParamKey> = TextEntries[K] extends (value: infer V) => string ? V : never;

export function text(language: string, key: PlainKey): string {
  return lookupText(language, key) as string;
}

export function textWith<K extends ParamKey>(language: string, key: K, value: ParamOf<K>): string {
  const entry = lookupText(language, key) as unknown as (value: ParamOf<K>) => string;
  return entry(value);
}
