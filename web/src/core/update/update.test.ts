// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isNewerVersion, openAndroidPackage, webUpdateFrom } from '.';

afterEach(() => {
  delete window.qvAndroid;
  vi.restoreAllMocks();
});

describe('isNewerVersion', () => {
  it.each([
    ['1.5.10', '1.5.2', true],
    ['1.6', '1.5.9', true],
    ['2.0.0', '1.99.99', true],
    ['1.5.2.1', '1.5.2', false],
    ['1.5.2', '1.5.2', false],
    ['1.5.1', '1.5.2', false],
    ['1.5.x', '1.5.0', false],
  ])('%s over %s is %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});

describe('webUpdateFrom', () => {
  const release = { version: '1.6.0', files: { android: 'https://shop.example/app.apk' }, web_version: '1.5.3' };
  it.each([
    ['a newer web version', release, false, { version: '1.5.3' }],
    ['the same web version', { ...release, web_version: '1.5.2' }, false, null],
    ['an older web version', { ...release, web_version: '1.5.1' }, false, null],
    ['no web version', { version: '1.6.0' }, false, null],
    ['a newer Android package inside the app', release, true, { version: '1.6.0', androidUrl: 'https://shop.example/app.apk' }],
    ['an Android version without a package', { ...release, files: {} }, true, null],
    ['an older Android version', { ...release, version: '1.5.0' }, true, null],
  ])('%s', (_name, answer, inApp, update) => {
    expect(webUpdateFrom(answer, inApp, '1.5.2')).toEqual(update);
  });
});

describe('openAndroidPackage', () => {
  it('uses the wrapper browser when offered, else a system window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openAndroidPackage('https://x/app.apk');
    expect(open).toHaveBeenCalledWith('https://x/app.apk', '_system');
    const browser = { open: vi.fn() };
    window.qvAndroid = { isNativePlatform: () => true, plugins: { Browser: browser } };
    await openAndroidPackage('https://x/app.apk');
    expect(browser.open).toHaveBeenCalledWith({ url: 'https://x/app.apk' });
    expect(open).toHaveBeenCalledOnce();
  });
});
