// Message lines of the settings page: a success stands 3 seconds, an error until it is
// replaced; a success's timer never removes a message shown after it.

export interface Message {
  text: string;
  kind: 'success' | 'error';
}

export class MessageLine {
  current: Message | null = null;
  private serial = 0;
  constructor(
    private readonly onChange: (m: Message | null) => void,
    private readonly successMs = 3000,
  ) {}

  success(text: string): void {
    const mine = this.set({ text, kind: 'success' });
    setTimeout(() => {
      if (this.serial === mine) this.set(null);
    }, this.successMs);
  }

  error(text: string): void {
    this.set({ text, kind: 'error' });
  }

  private set(m: Message | null): number {
    this.serial += 1;
    this.current = m;
    this.onChange(m);
    return this.serial;
  }
}
