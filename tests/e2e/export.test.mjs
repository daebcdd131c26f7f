// Export in the real app: each format through the export dialog and the
// native GTK save dialog (answered with xdotool as a user types a path), the
// written file decoded by tools that share no code with the app
// (ImageMagick, ffprobe). The dialog is opened as a user opens it: the top
// bar's Menu button, then Export.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { App, KEY, ROOT, answerSaveDialog, makeHome } from './harness.mjs';

const BOARD = JSON.parse(readFileSync(join(ROOT, 'tests/fixtures/page/items-board.json'), 'utf8'));
const CONNECTIONS = [
  { id: 'c1', fromId: 'node-lilac', fromSide: 'auto', toId: 'node-dark', toSide: 'auto', color: '#b289ef', label: 'leads to' },
  { id: 'c2', fromId: 'node-dark', fromSide: 'auto', toId: 'hidden', toSide: 'auto', color: '#22c55e' },
];
const TITLE = 'Trip: Paris / 2024!';
const BASE = 'Trip Paris  2024';

let app;
let home;
let out;

before(async () => {
  home = makeHome();
  out = join(home.home, 'exports');
  mkdirSync(out);
  app = await App.start({ home });
  await app.execute(
    `const s = window.__nuvraStore;
     s.setState({ items: arguments[0], connections: arguments[1], title: arguments[2] });
     s.getState().setCamera?.({ zoom: 1, panX: 0, panY: 0 });`,
    [BOARD.items, CONNECTIONS, TITLE],
  );
});

after(async () => {
  await app?.stop();
});

function run(program, args) {
  return execFileSync(program, args, { encoding: 'utf8' }).trim();
}

/** Centre of the first element matching a selector, once it is on screen. */
function centreOf(selector) {
  return app.waitFor(() =>
    app.execute(
      `const el = document.querySelector(arguments[0]);
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
      [selector],
    ),
  );
}

/** Top bar Menu, then the menu's Export: the dialog opens and the menu closes. */
async function openExportDialog() {
  const menu = await centreOf('[aria-label="Menu"]');
  await app.click(menu.x, menu.y);
  const item = await centreOf('#mainMenu [aria-label="Export"]');
  await app.click(item.x, item.y);
  await app.waitFor(() => app.execute('return !!document.querySelector(\'[role="dialog"][aria-label="Export Canvas"]\') && !document.querySelector("#mainMenu")'));
}

async function openDialogAndChoose(format) {
  await openExportDialog();
  const box = await app.waitFor(() =>
    app.execute(
      `const b = document.querySelector('[data-export-format="' + arguments[0] + '"]');
       if (!b) return null;
       const r = b.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
      [format],
    ),
  );
  await app.click(box.x, box.y);
}

async function waitForFile(path, ms = 20000) {
  return app.waitFor(() => {
    if (!existsSync(path)) return null;
    const size = statSync(path).size;
    return size > 0 ? size : null;
  }, ms);
}

async function dialogClosed() {
  return app.waitFor(() => app.execute('return !document.querySelector(\'[role="dialog"][aria-label="Export Canvas"]\')'));
}

/**
 * The picture size the camera's view exports at: the longer side at most
 * 1600 px, small views doubled; a GIF is never enlarged (maxScale 1).
 */
async function viewPictureSize(maxScale = 2) {
  const v = await app.execute('const s = window.__nuvraStore.getState(); return { w: innerWidth, h: innerHeight, zoom: s.targetZoom }');
  const w = v.w / v.zoom;
  const h = v.h / v.zoom;
  const scale = Math.min(maxScale, 2, 1600 / Math.max(1, w, h));
  return `${Math.max(1, Math.round(w * scale))}x${Math.max(1, Math.round(h * scale))}`;
}

const IMAGE_CASES = [
  { format: 'png', ext: 'png', magick: 'PNG' },
  { format: 'jpeg', ext: 'jpg', magick: 'JPEG' },
  { format: 'webp', ext: 'webp', magick: 'WEBP' },
  { format: 'gif', ext: 'gif', magick: 'GIF', maxScale: 1 },
];

for (const c of IMAGE_CASES) {
  test(`${c.format} export is a real ${c.magick} file at the path typed into the save dialog`, async () => {
    const folder = join(out, c.format);
    mkdirSync(folder);
    // Every mood the top bar's mascot shows from here on (the first export of the run).
    if (c.format === 'png') {
      await app.execute(`const m = document.querySelector('[data-testid="mascot"]');
        window.__moods = [m.dataset.mood];
        new MutationObserver(() => window.__moods.push(m.dataset.mood)).observe(m, { attributeFilter: ['data-mood'] });`);
    }
    await openDialogAndChoose(c.format);
    await answerSaveDialog({ prefix: `${folder}/` });
    const file = join(folder, `${BASE}.${c.ext}`);
    const size = await waitForFile(file);
    await dialogClosed();
    if (c.format === 'png') {
      // A finished export contents the mascot.
      const moods = await app.execute('return window.__moods');
      assert.notEqual(moods[0], 'content');
      assert.ok(moods.includes('content'), `moods seen: ${moods}`);
    }
    assert.equal(run('identify', ['-format', '%m %wx%h', `${file}[0]`]), `${c.magick} ${await viewPictureSize(c.maxScale)}`);
    // A picture of a board with a dozen items is more than a blank canvas.
    assert.ok(size > 2000, `${c.format} of ${size} bytes`);
    const colours = Number(run('identify', ['-format', '%k', `${file}[0]`]));
    assert.ok(colours > 16, `${c.format} shows the board (${colours} colours)`);
    assert.deepEqual(readdirSync(folder), [`${BASE}.${c.ext}`]);
  });
}

test('webm export is a video that a player opens', async () => {
  const folder = join(out, 'webm');
  mkdirSync(folder);
  await openDialogAndChoose('webm');
  await answerSaveDialog({ prefix: `${folder}/` });
  const file = join(folder, `${BASE}.webm`);
  const size = await waitForFile(file, 40000);
  await dialogClosed();
  const probe = run('ffprobe', [
    '-v', 'error', '-select_streams', 'v:0', '-count_frames',
    '-show_entries', 'stream=codec_name,width,height,nb_read_frames:format=format_name,duration',
    '-of', 'json', file,
  ]);
  const info = JSON.parse(probe);
  assert.equal(info.format.format_name, 'matroska,webm');
  assert.match(info.streams[0].codec_name, /^vp[89]$/);
  assert.equal(`${info.streams[0].width}x${info.streams[0].height}`, await viewPictureSize());
  assert.ok(Math.abs(Number(info.format.duration) - 1.5) < 0.2, `duration ${info.format.duration}`);
  assert.ok(Number(info.streams[0].nb_read_frames) >= 30, `${info.streams[0].nb_read_frames} frames`);
  assert.ok(size > 2000, `${size} bytes`);
});

test('a save the dialog cannot write falls back to the Downloads folder and says so', async () => {
  const downloads = join(home.home, 'Downloads');
  await openDialogAndChoose('png');
  // An extension the host refuses to write.
  await answerSaveDialog({ replace: join(out, 'refused.bmp') });
  const toast = await app.waitFor(() => app.execute('return document.querySelector(\'[role="status"]\')?.textContent || null'));
  assert.equal(toast, `Could not save there: ${BASE}.png went to your Downloads folder`);
  const saved = join(downloads, `${BASE}.png`);
  await waitForFile(saved);
  assert.equal(run('identify', ['-format', '%m', saved]), 'PNG');
  assert.equal(existsSync(join(out, 'refused.bmp')), false);
});

test('Escape closes the dialog, also after an option was ticked', async () => {
  await openExportDialog();
  const box = await app.waitFor(() =>
    app.execute(
      `const input = document.querySelectorAll('[aria-label="Export Canvas"] input[type=checkbox]')[1];
       if (!input) return null;
       const r = input.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    ),
  );
  await app.click(box.x, box.y);
  assert.equal(await app.execute('return document.activeElement?.type'), 'checkbox');
  await app.keys(KEY.escape);
  await dialogClosed();
});
