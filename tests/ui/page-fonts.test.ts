// Scripts and emoji that the bundled font lacks are drawn from the system's fonts: the
// browser reports which installed font drew each piece of text (the test machine installs
// a CJK font and a colour emoji font), and the pages in Japanese and Chinese are taken as
// screenshots.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage, startKit, until, type Kit } from './support/pages';
import { entry, historyScript, waitStarted } from './history-kit';
import { quietSettingsScript } from './settings-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

interface PlatformFont {
  familyName: string;
  glyphCount: number;
}

// The installed fonts that drew the text of the first element matching the selector.
async function fontsDrawing(p: Page, selector: string): Promise<PlatformFont[]> {
  const cdp = await p.context().newCDPSession(p);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts.map((f: PlatformFont) => ({ familyName: f.familyName, glyphCount: f.glyphCount }));
}

function glyphsFrom(fonts: PlatformFont[], family: RegExp): number {
  return fonts.filter((f) => family.test(f.familyName)).reduce((n, f) => n + f.glyphCount, 0);
}

const CJK_FONT = /WenQuanYi|Noto Sans CJK/;
// Kept for a look after the run, in the build tree.
const screenshots = fileURLToPath(new URL('../../build/page-screenshots/', import.meta.url));


describe('fonts beyond the bundled one', () => {
  it.each([
    ['ja', /[\u3040-\u30ff\u4e00-\u9fff]/],
    ['zh-CN', /[\u4e00-\u9fff]/],
  ])('the settings page in %s draws its headings with an installed CJK font', async (language, script) => {
    const o = await openPage(kit, '/settings', quietSettingsScript({ files: { 'tovarine-settings.json': { settings: { language } } } }));
    try {
      await until(async () => (await calls(o.page, 'get_mcp_audit')).length > 0, 'start-up finished');
      await until(async () => script.test((await o.page.locator('h1, h2').first().textContent()) ?? ''), 'translated heading');
      const fonts = await fontsDrawing(o.page, 'h1, h2');
      expect(glyphsFrom(fonts, CJK_FONT), JSON.stringify(fonts)).toBeGreaterThan(0);
      mkdirSync(screenshots, { recursive: true });
      await o.page.screenshot({ path: join(screenshots, `settings-${language}.png`) });
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('an entry with emoji and Chinese text is drawn with the emoji font and the CJK font', async () => {
    const o = await openPage(kit, '/', historyScript({ answers: { get_history: [entry(1, '复制成功 🎉📋 done')] } }));
    try {
      await waitStarted(o.page);
      await until(async () => (await o.page.locator('.clip-item').count()) === 1, 'row drawn');
      const fonts = await fontsDrawing(o.page, '.clip-item .clip-text');
      expect(glyphsFrom(fonts, /Noto Color Emoji/), JSON.stringify(fonts)).toBeGreaterThanOrEqual(2);
      expect(glyphsFrom(fonts, CJK_FONT), JSON.stringify(fonts)).toBeGreaterThanOrEqual(4);
      mkdirSync(screenshots, { recursive: true });
      await o.page.screenshot({ path: join(screenshots, 'history-emoji-chinese.png') });
    } finally {
      await o.close();
    }
  });
});
