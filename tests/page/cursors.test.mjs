// The cursor set as the browser sees it: published at page start, and every
// value one that the browser's CSS accepts.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, browserPerFile, openPage } from './harness.mjs';

const NAMES = ['grab', 'grabbing', 'eraser', 'pen', 'marker', 'highlighter', 'fountain', 'shape', 'text', 'node', 'connect'];

const env = browserPerFile();

describe('cursor variables', () => {
  it('are on the root at start and each is a valid image cursor with a fallback', async () => {
    const { page, context, errors } = await openPage(env.browser, env.server.url);
    const found = await page.evaluate((names) => {
      const rootStyle = getComputedStyle(document.documentElement);
      const probe = document.createElement('div');
      document.body.appendChild(probe);
      return names.map((name) => {
        const value = rootStyle.getPropertyValue(`--nuvra-cursor-${name}`).trim();
        probe.style.cursor = '';
        probe.style.cursor = value;
        return { name, set: value !== '', supported: CSS.supports('cursor', value), applied: getComputedStyle(probe).cursor };
      });
    }, NAMES);
    for (const f of found) {
      assert.ok(f.set, `${f.name} is not set`);
      assert.ok(f.supported, `${f.name} is not a valid cursor value`);
      assert.match(f.applied, /^url\("data:image\/svg\+xml,.+"\) \d+ \d+, [a-z-]+$/, f.name);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the default arrow', () => {
  it('names the file, then an embedded copy of the same bytes, then auto', async () => {
    const { page, context } = await openPage(env.browser, env.server.url);
    const value = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--nuvra-cursor').trim());
    const m = /^url\((['"]?)\/assets\/cursor\.png\1\) 2 2, url\((['"]?)data:image\/png;base64,([A-Za-z0-9+/=]+)\2\) 2 2, auto$/.exec(value);
    assert.ok(m, `--nuvra-cursor is ${value.slice(0, 120)}`);
    const served = readFileSync(join(ROOT, 'ui/assets/public/assets/cursor.png'));
    assert.deepEqual(Buffer.from(m[3], 'base64'), served);
    const applied = await page.evaluate(() => getComputedStyle(document.body).cursor);
    assert.match(applied, /data:image\/png;base64/);
    await context.close();
  });
});
