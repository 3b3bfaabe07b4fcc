// A re-read asked for again while one is under way runs once more after it, not once per
// ask: twenty change events in a row (new entries, new access-log lines) cost two reads,
// not twenty, and the last read still starts after the last ask.
export function singleRead(read: () => Promise<void>): () => void {
  let running = false;
  let again = false;
  const ask = (): void => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    again = false;
    read()
      .catch(() => {})
      .finally(() => {
        running = false;
        if (again) ask();
      });
  };
  return ask;
}
