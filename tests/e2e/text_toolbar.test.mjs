// The text toolbar in the real app: a text item selected by a click is given
// an installed font, a size typed in the field, bold, a link and a colour,
// and all of them reach the board file. The app sees only the fonts of a
// fontconfig configuration of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { App, KEY, makeHome } from './harness.mjs';
import { makeFontWorld } from './fontWorld.mjs';

const BOARD = 'nuvra_board_v1.json';

test('format a text item from the toolbar and find it in the board file', async () => {
  const home = makeHome();
  const world = join(home.home, 'fontworld');
  const env = makeFontWorld(world, [
    ['sans.ttf', 'DejaVuSans.ttf', null],
    ['serif.ttf', 'DejaVuSerif.ttf', null],
    ['serif-bold.ttf', 'DejaVuSerif-Bold.ttf', null],
    ['b.ttf', 'DejaVuSans-Bold.ttf', 'B'],
    ['a.ttf', 'DejaVuSans-Oblique.ttf', 'a'],
    ['courier.ttf', 'DejaVuSansMono.ttf', 'Courier 10,12,15'],
    ['quote.ttf', 'DejaVuSerif-Italic.ttf', 'Quote "Q" Sans'],
  ]);
  // Under C.UTF-8 WebKit's localeCompare is ordinal ("B" before "a"); the menu must not be.
  const app = await App.start({ home, env: { ...env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
  const center = async (selector) => {
    const r = await app.waitFor(() => app.execute(
      `const e = document.querySelector(arguments[0]); if (!e) return null;
       const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`, [selector]));
    return r;
  };
  try {
    await app.execute(`const s = window.__nuvraStore.getState();
      s.addItem({ id: 'txt', kind: 'text', x: 300, y: 400, w: 240, h: 60, text: 'Moodboard note' });`);
    // A click on the item selects it (the select tool is the default).
    const itemAt = await center('[data-item-id="txt"]');
    await app.click(itemAt.x, itemAt.y);
    await app.waitFor(() => app.execute('return !!document.querySelector(\'[data-testid="text-toolbar"]\')'));
    assert.deepEqual(await app.execute('return window.__nuvraStore.getState().selectedIds'), ['txt']);

    // The font menu lists the fontconfig families, sorted the same whatever the locale.
    let at = await center('[title="Font family"]');
    await app.click(at.x, at.y);
    const listed = await app.waitFor(async () => {
      const names = await app.execute(`return [...document.querySelectorAll('.font-list button')].map((b) => b.textContent)`);
      return names.length > 1 ? names : null;
    });
    assert.equal(await app.execute('return document.activeElement?.placeholder'), 'Search fonts...');
    assert.deepEqual(listed, ['Default', 'a', 'B', 'Courier 10,12,15', 'DejaVu Sans', 'DejaVu Serif', 'Quote "Q" Sans']);
    assert.match(await app.execute('return document.querySelector(".text-toolbar").textContent'), /6 installed fonts — refresh after installing a new one\./);
    // Families with commas, digits or quotes stay one family in WebKit's font list.
    const families = await app.execute(`return [...document.querySelectorAll('.font-list button')].slice(1).map((b) => getComputedStyle(b).fontFamily)`);
    // (WebKit writes a single-word family back without quotes.)
    assert.deepEqual(families, ['a, sans-serif', 'B, sans-serif', '"Courier 10,12,15", sans-serif',
      '"DejaVu Sans", sans-serif', '"DejaVu Serif", sans-serif', '"Quote \\"Q\\" Sans", sans-serif']);

    // A font installed while the app runs appears after "Refresh fonts".
    // (fontconfig notices folder changes in whole seconds.)
    await new Promise((r) => setTimeout(r, 1100));
    symlinkSync('/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf', join(world, 'fonts', 'added.ttf'));
    at = await center('[title="Refresh font list"]');
    await app.click(at.x, at.y);
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll('.font-list button')].some((b) => b.textContent === 'DejaVu Sans Mono')`));

    await app.execute(`[...document.querySelectorAll('.font-list button')].find((b) => b.textContent === 'DejaVu Serif').dataset.pick = '1'`);
    at = await center('.font-list button[data-pick]');
    await app.click(at.x, at.y);

    // Size: typed into the field, applied on Enter.
    at = await center('[aria-label="Font size"]');
    await app.mouse([{ x: at.x, y: at.y }, { down: 0 }, { up: 0 }]);
    await app.keys([KEY.ctrl, 'a'], '3', '6', KEY.enter);

    at = await center('[title="Font style"]');
    await app.click(at.x, at.y);
    at = await center('[title="Bold"]');
    await app.click(at.x, at.y);

    at = await center('[title="Insert link"]');
    await app.click(at.x, at.y);
    await app.waitFor(() => app.execute('return document.activeElement?.placeholder === "Paste a link"'));
    await app.type('example.com/moodboard');
    await app.keys(KEY.enter);

    at = await center('[title="Text color"]');
    await app.click(at.x, at.y);
    at = await center('[title="#ef4444"]');
    await app.click(at.x, at.y);

    const file = join(home.dataDir, BOARD);
    const saved = await app.waitFor(() => {
      try {
        const item = JSON.parse(readFileSync(file, 'utf8')).items.find((i) => i.id === 'txt');
        return item?.color === '#ef4444' ? item : null;
      } catch {
        return null;
      }
    });
    assert.equal(saved.fontFamily, 'DejaVu Serif');
    assert.equal(saved.fontSize, 36);
    assert.equal(saved.bold, true);
    assert.equal(saved.html, '<a href="https://example.com/moodboard" target="_blank" rel="noopener noreferrer">Moodboard note</a>');
    assert.equal(saved.text, 'Moodboard note');
    // The item is drawn with it: in the chosen face, bold, red, with the link kept by the sanitizer.
    const drawn = await app.execute(`const t = document.querySelector('[data-item-id="txt"]'); const s = getComputedStyle(t);
      return { family: s.fontFamily, weight: s.fontWeight, color: s.color, href: t.querySelector('a')?.getAttribute('href') }`);
    assert.deepEqual(drawn, { family: '"DejaVu Serif", sans-serif', weight: '700', color: 'rgb(239, 68, 68)', href: 'https://example.com/moodboard' });
  } finally {
    await app.stop();
  }
});
