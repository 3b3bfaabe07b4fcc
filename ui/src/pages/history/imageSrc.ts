import { IMAGE_MARKER } from './detectKind';

const IMAGE_KEY = /^[0-9a-f]{16}$/;

// Pictures are served by the shell under one fixed path that takes only a 16-digit
// lower-case hexadecimal key. Anything else gives no source, so nothing outside that
// path is ever requested and the image shows its alternative text.
export function imageSrc(text: string): string | undefined {
  const key = text.replace(IMAGE_MARKER, '').trim();
  return IMAGE_KEY.test(key) ? `/clip-image/${key}` : undefined;
}
