// The web foundation in a real browser: the harness page on its own loopback origin talks to
// the devserver cross-origin through the shared client, and the kit's keys and styles apply.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startDevserver, startHarness, withLimit } from './support.mjs';

let harness;
let server;
let browser;
let page;

before(async () => {
  harness = await startHarness();
  server = await startDevserver(['--cors-origin', harness.origin]);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(harness.pageUrl(server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.stop();
});

describe('the shared client against the devserver', () => {
  test('passes the preflight and sends the six identity headers', withLimit(), async () => {
    const requests = [];
    const onRequest = (request) => {
      if (request.url().includes('/api/v1/auth/me')) requests.push(request);
    };
    page.on('request', onRequest);
    const status = await page.evaluate(async () => {
      const { http, storage } = window.harness;
      storage.storageSet(storage.TOKEN_KEY, 'not-a-real-token');
      storage.storageSet(storage.BRANCH_KEY, '2');
      try {
        await http.apiClient.get('/auth/me');
        return 200;
      } catch (error) {
        // A blocked preflight would leave no answer at all.
        return error.response?.status ?? 'no answer';
      } finally {
        storage.storageRemove(storage.TOKEN_KEY);
        storage.storageRemove(storage.BRANCH_KEY);
      }
    });
    page.off('request', onRequest);
    assert.equal(status, 401);
    const sent = requests.find((r) => r.method() === 'GET');
    assert.ok(sent, 'the GET reached the network');
    const headers = await sent.allHeaders();
    assert.equal(headers['authorization'], 'Bearer not-a-real-token');
    assert.equal(headers['x-branch-id'], '2');
    assert.equal(headers['x-qv-client'], 'web');
    assert.match(headers['x-qv-device'], /^web-[0-9a-f]{20}$/);
    assert.equal(headers['x-qv-device-name'], 'Browser (Linux)');
    assert.equal(headers['x-qv-app-version'], '1.5.2');
  });

  test('a sign-in with empty fields toasts the joined field messages', withLimit(), async () => {
    const result = await page.evaluate(async () => {
      const { http, toast } = window.harness;
      try {
        await http.apiClient.post('/auth/login', { login: '', password: '' });
        return null;
      } catch (error) {
        toast.error(http.errorMessage(error));
        const messages = Object.values(error.response?.data?.errors ?? {}).flat();
        return { status: error.response?.status, expected: messages.slice(0, 3).join(' ') };
      }
    });
    assert.equal(result?.status, 422);
    assert.ok(result.expected.length > 0, 'the answer names its fields');
    const shown = await page.locator('.toast-error').last().textContent();
    assert.equal(shown, result.expected);
  });

  test('a 401 runs the installed handler once per failed request', withLimit(), async () => {
    const calls = await page.evaluate(async () => {
      const { http, storage } = window.harness;
      let count = 0;
      http.setUnauthorizedHandler(() => count++);
      storage.storageSet(storage.TOKEN_KEY, 'expired');
      await http.apiClient.get('/auth/me').catch(() => {});
      const afterOne = count;
      await http.apiClient.get('/auth/me').catch(() => {});
      http.setUnauthorizedHandler(null);
      storage.storageRemove(storage.TOKEN_KEY);
      return [afterOne, count];
    });
    assert.deepEqual(calls, [1, 2]);
  });
});

describe('keys and styles', () => {
  test('F5 does not reload the page and Ctrl+P opens no print dialog', withLimit(), async () => {
    await page.evaluate(() => {
      window.__marker = 'alive';
      window.__beforeprint = 0;
      window.__prevented = [];
      window.addEventListener('beforeprint', () => window.__beforeprint++);
      // Registered after the engine on the same target and phase, so it runs right after it.
      window.addEventListener(
        'keydown',
        (e) => {
          if (e.key === 'F5' || e.key.toLowerCase() === 'p') window.__prevented.push([e.key.toLowerCase(), e.defaultPrevented]);
        },
        true,
      );
      document.body.focus();
    });
    await page.keyboard.press('F5');
    await page.keyboard.press('Control+P');
    const state = await page.evaluate(() => ({
      marker: window.__marker,
      beforeprint: window.__beforeprint,
      prevented: window.__prevented,
    }));
    assert.equal(state.marker, 'alive');
    assert.equal(state.beforeprint, 0);
    assert.deepEqual(state.prevented, [
      ['f5', true],
      ['p', true],
    ]);
  });

  test('a 540 px workspace gives a one-column form grid, 1200 px four columns', withLimit(), async () => {
    const tracks = await page.evaluate(() =>
      ['#grid-540', '#grid-1200'].map(
        (id) => getComputedStyle(document.querySelector(id)).gridTemplateColumns.split(' ').length,
      ),
    );
    assert.deepEqual(tracks, [1, 4]);
  });

  test('at 760 px inputs are 38 px high, at 1280 px 28 px', withLimit(), async () => {
    const height = () => page.evaluate(() => document.querySelector('#grid-1200 input').getBoundingClientRect().height);
    await page.setViewportSize({ width: 760, height: 800 });
    assert.equal(await height(), 38);
    await page.setViewportSize({ width: 1280, height: 800 });
    assert.equal(await height(), 28);
  });

  test('the dark theme declares the dark colour scheme', withLimit(), async () => {
    const scheme = await page.evaluate(async () => {
      window.harness.theme.setTheme('dark');
      await new Promise((r) => requestAnimationFrame(r));
      const root = document.documentElement;
      const result = [root.getAttribute('data-theme'), getComputedStyle(root).colorScheme, getComputedStyle(root).getPropertyValue('--bg').trim()];
      window.harness.theme.setTheme('light');
      return result;
    });
    assert.deepEqual(scheme, ['dark', 'dark', '#0b1220']);
  });

  test('while printing only the print area shows', withLimit(), async () => {
    await page.emulateMedia({ media: 'print' });
    const shown = await page.evaluate(() => {
      window.harness.toast.info('on screen only');
      document.body.classList.add('printing');
      const display = (selector) => getComputedStyle(document.querySelector(selector)).display;
      const result = { root: display('#root'), print: display('#print-root'), toasts: display('.toasts') };
      document.body.classList.remove('printing');
      return result;
    });
    const onScreen = await page.evaluate(() => getComputedStyle(document.querySelector('#print-root')).display);
    await page.emulateMedia({ media: 'screen' });
    const screenDisplay = await page.evaluate(() => getComputedStyle(document.querySelector('#print-root')).display);
    assert.deepEqual(shown, { root: 'none', print: 'block', toasts: 'none' });
    assert.equal(onScreen, 'none');
    assert.equal(screenDisplay, 'none');
  });
});

describe('without a server', () => {
  test('the toast reads the no-answer sentence', withLimit(), async () => {
    await server.stop();
    server = null;
    await page.evaluate(async () => {
      const { http, toast } = window.harness;
      await http.apiClient.get('/auth/me').catch((error) => toast.error(http.errorMessage(error)));
    });
    const texts = await page.locator('.toast-error').allTextContents();
    assert.ok(texts.includes('Cannot reach server - check your connection.'), texts.join(' | '));
  });
});
