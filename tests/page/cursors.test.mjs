// The cursor set as the browser sees it: published at page start, and every
// value one that the browser's CSS accepts; board items show the picture
// cursors by name, from the stylesheet, not each from its own style.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, automationContext, browserPerFile, frames, openPage, watchedPage } from './harness.mjs';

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

describe('board items', () => {
  const board = JSON.parse(readFileSync(join(ROOT, 'tests/fixtures/page/items-board.json'), 'utf8'));

  it('take their picture cursors from the stylesheet, not each from its own style, and show the same cursors', async () => {
    const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 } });
    await context.addInitScript((b) => {
      localStorage.setItem('nuvra_board_items', JSON.stringify(b.items));
      localStorage.setItem('nuvra_board_connections', JSON.stringify(b.connections));
      localStorage.setItem('nuvra_theme', b.theme);
    }, board);
    const { page, errors } = await watchedPage(context);
    await page.goto(env.server.url);
    await page.waitForSelector('#elements-container .board-item');
    const look = () =>
      page.evaluate(() => {
        const inline = Array.from(document.querySelectorAll('#elements-container [style]'))
          .map((el) => el.style.cursor)
          .filter((c) => /url\(|var\(/.test(c));
        const cursorOf = (selector) => {
          const el = document.querySelector(selector);
          return el ? getComputedStyle(el).cursor : null;
        };
        return {
          inline,
          cursors: {
            note: cursorOf('[data-layer-type="sticky"]'),
            noteText: cursorOf('.sticky-text'),
            card: cursorOf('[data-node-id="node-lilac"]'),
            cardText: cursorOf('[data-item-id="node-lilac"].node-text'),
            cardHalo: cursorOf('[data-node-id="node-lilac"] [data-node-hover-halo]'),
            textBox: cursorOf('[data-layer-type="text"]'),
            textBody: cursorOf('[data-item-id="text-plain"]'),
            shape: cursorOf('[data-item-id="shape-rect"]'),
            shapeLabel: cursorOf('[data-item-id="shape-rect"] .board-text'),
          },
          // What the same cursors compute to when written in an element's own style.
          want: Object.fromEntries(
            ['grab', 'eraser', ''].map((n) => {
              const probe = document.createElement('div');
              probe.style.cursor = `var(--nuvra-cursor${n ? '-' + n : ''})`;
              document.body.appendChild(probe);
              const cursor = getComputedStyle(probe).cursor;
              probe.remove();
              return [n || 'arrow', cursor];
            }),
          ),
        };
      });
    const select = await look();
    assert.deepEqual(select.inline, [], 'picture cursors written in elements\' own styles');
    const { grab, eraser, arrow } = select.want;
    assert.match(grab, /^url\("data:image\/svg\+xml,.+"\) 14 14, grab$/);
    assert.match(eraser, /^url\("data:image\/svg\+xml,.+"\) 5 23, cell$/);
    for (const [what, cursor] of Object.entries(select.cursors)) assert.equal(cursor, what === 'cardHalo' ? arrow : grab, what);
    await page.evaluate(() => window.__nuvraStore.getState().setTool('eraser'));
    await frames(page);
    const erasing = await look();
    assert.deepEqual(erasing.inline, []);
    for (const what of ['note', 'card', 'textBox']) assert.equal(erasing.cursors[what], eraser, `${what} under the eraser`);
    // The text inside a card or a text box keeps the hand, as it always did.
    for (const what of ['cardText', 'textBody']) assert.equal(erasing.cursors[what], grab, `${what} under the eraser`);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
