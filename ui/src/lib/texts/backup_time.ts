// The last backup's time as a local date and time; undefined is the web view's default locale.
export function formatBackupTime(secs: number, locale: string | undefined): string {
  return new Date(secs * 1000).toLocaleString(locale);
}
