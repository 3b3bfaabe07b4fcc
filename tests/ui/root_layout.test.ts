// The page shell and the root layout in a real browser: routes, the document language,
// the colour scheme following the system, and how a stored record is read.
import { calls, openPage, rootVariable, startKit, subscriptions, until, type Kit, type OpenPage } from './support/pages';

const storeFile = 'tovarine-settings.json';

let kit: Kit;
const open: OpenPage[] = [];

beforeAll(async () => {
  kit = await startKit();
});

afterAll(async () => {
  await kit.close();
});

afterEach(async () => {
  while (open.length) await open.pop()!.close();
});

// Counts the page's listeners for changes of the system colour scheme.
const countSchemeListeners = `(() => {
  window.__schemeListeners = 0;
  const add = MediaQueryList.prototype.addEventListener;
  MediaQueryList.prototype.addEventListener = function (type, ...rest) {
    if (type === 'change' && this.media === '(prefers-color-scheme: dark)') window.__schemeListeners++;
    return add.call(this, type, ...rest);
  };
})();`;

async function page(path: string, settings: unknown, options: Parameters<typeof openPage>[3] = {}, fail: Record<string, string> = {}) {
  const files = settings === undefined ? {} : { [storeFile]: { settings } };
  const p = await openPage(kit, path, { files, fail }, { ...options, initScripts: [countSchemeListeners] });
  open.push(p);
  return p;
}

const isLight = (p: OpenPage) => p.page.evaluate(() => document.documentElement.classList.contains('light'));

// Waits until the root layout has read the store and listens for scheme changes.
async function started(p: OpenPage) {
  await until(async () => (await calls(p.page, 'plugin:store|load')).length >= 1, 'store read');
  await until(() => p.page.evaluate(() => (window as unknown as { __schemeListeners: number }).__schemeListeners === 1), 'scheme listener');
}

describe('page shell', () => {
  test.each([
    ['/nope', '404'],
    ['/settings/extra', '404'],
  ])('%s shows the plain error view', async (path, status) => {
    const p = await page(path, undefined);
    await until(async () => (await p.page.locator('h1').textContent()) === status, 'error heading');
    expect(await p.page.locator('h1 + p').textContent()).toBe('Not Found');
  });

  test('charset, viewport, title and icon', async () => {
    const p = await page('/nope', undefined);
    expect(await p.page.title()).toBe('Tovarine');
    expect(await p.page.evaluate(() => document.characterSet)).toBe('UTF-8');
    expect(await p.page.getAttribute('meta[name=viewport]', 'content')).toBe('width=device-width, initial-scale=1');
    expect(await p.page.getAttribute('link[rel=icon]', 'href')).toBe('/favicon.png');
    const icon = await p.page.evaluate(async () => {
      const r = await fetch('/favicon.png');
      const bitmap = await createImageBitmap(await r.blob());
      return [r.status, bitmap.width, bitmap.height];
    });
    expect(icon).toEqual([200, 128, 128]);
  });

  test('the Inter font is bundled and loads without the network', async () => {
    const p = await page('/nope', undefined);
    const loaded = await until(
      () => p.page.evaluate(async () => {
        const weights = ['300', '400', '500', '600'];
        await Promise.all(weights.map((w) => document.fonts.load(`${w} 16px Inter`, 'Tovarine')));
        return weights.every((w) => document.fonts.check(`${w} 16px Inter`, 'Tovarine'));
      }),
      'fonts',
    );
    expect(loaded).toBe(true);
    const external = await p.page.evaluate(() =>
      performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !n.startsWith(location.origin)),
    );
    expect(external).toEqual([]);
    const fontFiles = await p.page.evaluate(() =>
      performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /inter-latin-\d+-normal.*\.woff2$/.test(n)),
    );
    expect(fontFiles).toHaveLength(4);
  });

  test.each([
    ['no record: English, as shown', undefined, 'en'],
    ['record without a language', { theme: 'dark' }, 'en'],
    ['empty language', { language: '' }, 'en'],
    ['unknown language: the English fallback', { language: 'xx' }, 'en'],
    ['Korean', { language: 'ko' }, 'ko'],
    ['Simplified Chinese', { language: 'zh-CN' }, 'zh-CN'],
    ['English', { language: 'en' }, 'en'],
  ])('document language, %s', async (_name, settings, lang) => {
    const p = await page('/nope', settings);
    await started(p);
    await until(async () => (await p.page.evaluate(() => document.documentElement.lang)) === lang, `lang ${lang}`);
  });
});

describe('colour scheme', () => {
  test('"system" follows a change of the system scheme both ways, with the theme colours', async () => {
    const p = await page('/nope', { theme: 'system', colorTheme: 'ocean', textMutedOpacity: 0.5 }, { colorScheme: 'dark' });
    await started(p);
    expect(await isLight(p)).toBe(false);
    const subscriptionsBefore = await subscriptions(p.page);

    await p.page.emulateMedia({ colorScheme: 'light' });
    await until(() => isLight(p), 'light scheme');
    await until(async () => (await rootVariable(p.page, '--color-bg')) === '#f0f0f4d9', 'light background');
    expect(await rootVariable(p.page, '--color-text-muted')).toBe('rgba(26,26,46,0.5)');
    expect(await rootVariable(p.page, '--color-accent')).toBe('#0ea5e9');

    await p.page.emulateMedia({ colorScheme: 'dark' });
    await until(async () => !(await isLight(p)), 'dark scheme');
    await until(async () => (await rootVariable(p.page, '--color-bg')) === 'rgba(6,14,28,0.85)', 'ocean background');
    expect(await rootVariable(p.page, '--color-text-muted')).toBe('rgba(232,232,239,0.5)');
    // The listener reads the store afresh on every change, and subscribes to no bridge event.
    expect((await calls(p.page, 'plugin:store|load')).length).toBe(3);
    expect(await subscriptions(p.page)).toEqual(subscriptionsBefore);
  });

  test.each([
    ['dark', 'light', false],
    ['light', 'dark', true],
  ] as const)('"%s" ignores a change of the system scheme', async (theme, systemAfter, light) => {
    const start = systemAfter === 'light' ? 'dark' : 'light';
    const p = await page('/nope', { theme, colorTheme: 'rose' }, { colorScheme: start });
    await started(p);
    await until(async () => (await isLight(p)) === light, 'stored scheme');
    const loads = (await calls(p.page, 'plugin:store|load')).length;
    await p.page.emulateMedia({ colorScheme: systemAfter });
    // The change is seen (the store is read again) and changes nothing.
    await until(async () => (await calls(p.page, 'plugin:store|load')).length > loads, 'store read on change');
    await until(async () => (await rootVariable(p.page, '--color-accent')) === '#f43f5e', 'applied');
    expect(await isLight(p)).toBe(light);
    expect(await rootVariable(p.page, '--color-bg')).toBe(light ? '#f0f0f4d9' : 'rgba(19,8,16,0.85)');
  });

  test('with the store failing the scheme stays, and the listener still follows later reads', async () => {
    const p = await page('/nope', { theme: 'light' }, { colorScheme: 'dark' }, { 'plugin:store|load': 'store unavailable' });
    await started(p);
    expect(await isLight(p)).toBe(false);
    await p.page.evaluate(() => window.__tovarineFake!.unfail('plugin:store|load'));
    await p.page.emulateMedia({ colorScheme: 'light' });
    await until(() => isLight(p), 'light after a later read');
  });
});

// Computed root variables: what the page style sheets actually draw with.
const themeColours = [
  ['violet', 'dark', { '--color-bg': 'rgba(12,10,22,0.85)', '--color-surface': '#141120', '--color-surface-2': '#1d1a2e',
    '--color-border': 'rgba(255,255,255,0.08)', '--color-text': '#e8e8ef', '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': '#7c6ff7', '--color-accent-hover': '#9488f9', '--color-accent-dim': '#7c6ff71a', '--color-danger': '#f75f6f' }],
  ['violet', 'light', { '--color-bg': '#f0f0f4d9', '--color-surface': '#fff', '--color-surface-2': '#e8e8f0',
    '--color-border': '#00000010', '--color-text': '#1a1a2e', '--color-text-muted': 'rgba(26,26,46,0.45)',
    '--color-accent': '#7c6ff7', '--color-accent-hover': '#9488f9', '--color-accent-dim': '#7c6ff71a', '--color-danger': '#d94f5e' }],
  ['midnight', 'dark', { '--color-bg': 'rgba(4,6,15,0.88)', '--color-surface': '#080c1c', '--color-surface-2': '#0d1228',
    '--color-border': 'rgba(255,255,255,0.07)', '--color-text': '#e8e8ef', '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': '#818cf8', '--color-accent-hover': '#a5b4fc', '--color-accent-dim': '#818cf81a', '--color-pin': '#f7c46f' }],
  ['midnight', 'light', { '--color-bg': '#f0f0f4d9', '--color-surface': '#fff', '--color-surface-2': '#e8e8f0',
    '--color-border': '#00000010', '--color-text': '#1a1a2e', '--color-text-muted': 'rgba(26,26,46,0.45)',
    '--color-accent': '#818cf8', '--color-accent-hover': '#a5b4fc', '--color-accent-dim': '#818cf81a', '--color-pin': '#c8962a' }],
] as const;

describe('computed root colours', () => {
  test.each(themeColours)('%s in the %s scheme', async (colorTheme, scheme, expected) => {
    // Start in the other scheme so that the change applies the whole appearance.
    const p = await page('/nope', { theme: 'system', colorTheme }, { colorScheme: scheme === 'dark' ? 'light' : 'dark' });
    await started(p);
    await p.page.emulateMedia({ colorScheme: scheme });
    await until(async () => (await rootVariable(p.page, '--color-accent')) === expected['--color-accent'], 'accent applied');
    await until(async () => (await isLight(p)) === (scheme === 'light'), 'scheme');
    for (const [name, value] of Object.entries(expected)) {
      expect(await rootVariable(p.page, name), name).toBe(value);
    }
    // The gradient follows the accent written on the root element.
    const gradient = await p.page.evaluate(() => {
      const el = document.createElement('div');
      el.style.backgroundImage = 'var(--color-accent-gradient)';
      document.body.append(el);
      const value = getComputedStyle(el).backgroundImage;
      el.remove();
      return value;
    });
    expect(gradient).toMatch(/^linear-gradient\(135deg, /);
    expect(gradient).toContain(expected['--color-accent'] === '#7c6ff7' ? 'rgb(124, 111, 247)' : 'rgb(129, 140, 248)');
  });

  test('before any appearance is applied the style sheet\'s dark set shows', async () => {
    const p = await page('/nope', undefined, { colorScheme: 'light' }, { 'plugin:store|load': 'no store' });
    await until(async () => (await calls(p.page, 'plugin:store|load')).length === 1, 'read');
    expect(await rootVariable(p.page, '--color-bg')).toBe('#0c0c0fd1');
    expect(await rootVariable(p.page, '--color-text-muted')).toBe('#6b6b80');
    expect(await rootVariable(p.page, '--font-sans')).toMatch(/^["']Inter["'], system-ui, .*["']Noto Color Emoji["'].*, sans-serif$/);
  });
});

describe('stored record', () => {
  test('extra keys and nulls: violet at 0.45 with no custom colours', async () => {
    const p = await page('/nope', {
      theme: 'system', colorTheme: null, customAccent: null, customBg: null, customText: null,
      textMutedOpacity: null, language: null, somethingNew: { nested: [1, 2] }, another: 'x',
    }, { colorScheme: 'light' });
    await started(p);
    await p.page.emulateMedia({ colorScheme: 'dark' });
    await until(async () => (await rootVariable(p.page, '--color-bg')) === 'rgba(12,10,22,0.85)', 'violet background');
    expect(await rootVariable(p.page, '--color-accent')).toBe('#7c6ff7');
    expect(await rootVariable(p.page, '--color-text')).toBe('#e8e8ef');
    expect(await rootVariable(p.page, '--color-text-muted')).toBe('rgba(232,232,239,0.45)');
    expect(await p.page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect(p.errors).toEqual([]);
  });

  test('a stored value that is not an object counts as no record', async () => {
    const p = await page('/nope', ['light'], { colorScheme: 'light' });
    await started(p);
    await p.page.emulateMedia({ colorScheme: 'dark' });
    await until(async () => (await calls(p.page, 'plugin:store|load')).length === 2, 'read on change');
    await until(async () => (await rootVariable(p.page, '--color-bg')) === 'rgba(12,10,22,0.85)', 'violet');
    expect(await rootVariable(p.page, '--color-accent')).toBe('#7c6ff7');
    expect(await isLight(p)).toBe(false);
  });

  test('the store is opened by its bare file name with automatic saving off', async () => {
    const p = await page('/nope', { theme: 'dark' });
    await started(p);
    const [load] = await calls(p.page, 'plugin:store|load');
    expect(load.args).toEqual({ path: storeFile, options: { autoSave: false } });
    const [get] = await calls(p.page, 'plugin:store|get');
    expect(get.args).toMatchObject({ key: 'settings' });
    expect(await calls(p.page, 'plugin:store|set')).toEqual([]);
    expect(await calls(p.page, 'plugin:store|save')).toEqual([]);
  });
});
