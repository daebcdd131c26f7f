// Export benchmark in the real app: the canvas benchmark's board of 5,000
// items and 1,000 connections exported whole ("Match current viewport only"
// off) as PNG and as GIF through the export dialog and the native save
// dialog. Reports, per run:
//   ready - click to the save dialog on screen (drawing and encoding),
//   save  - the dialog's answer (Return) to the file complete on disk and
//           the export dialog closed,
//   total - ready + save: the export without the time a person spends in
//           the save dialog,
//   block - the longest stretch the page's thread was busy without a break
//           during the whole export, from a 5 ms heartbeat,
//   progress - how many different values the dialog's progress bar showed.
//
// Usage (the app built with `make host`):
//   scripts/with-display.sh node bench/export/page_export.mjs [--runs N] [--formats png,gif] [--json]
import { copyFileSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { App, answerSaveDialog, makeHome, waitForWindow } from '../../tests/e2e/harness.mjs';
import { ensureFixture } from '../canvas/fixture.mjs';

const { values: opts } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    formats: { type: 'string', default: 'png,gif' },
    json: { type: 'boolean', default: false },
  },
});

const EXT = { png: 'png', jpeg: 'jpg', webp: 'webp', gif: 'gif', webm: 'webm' };

/** Clicks the centre of the first element matching a selector, once it is on screen. */
async function clickOn(app, selector) {
  const at = await app.waitFor(() =>
    app.execute(
      `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
       return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
      [selector],
    ),
  );
  await app.click(at.x, at.y);
}

async function exportOnce(app, format, folder) {
  // The dialog opens from the top bar's main menu.
  await clickOn(app, '[aria-label="Menu"]');
  await clickOn(app, '#mainMenu [aria-label="Export"]');
  await app.execute(`
    const beat = { last: performance.now(), longest: 0, progress: new Set() };
    beat.timer = setInterval(() => {
      const now = performance.now();
      const bar = document.querySelector('[role="progressbar"]');
      if (bar) beat.progress.add(bar.getAttribute('aria-valuenow'));
      beat.longest = Math.max(beat.longest, now - beat.last);
      beat.last = now;
    }, 5);
    window.__exportBeat = beat;`);
  const box = await app.waitFor(() =>
    app.execute(
      `const view = document.querySelector('input[type=checkbox]');
       if (!view) return null;
       if (view.checked) view.click();
       const b = document.querySelector('[data-export-format="' + arguments[0] + '"]');
       const r = b.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
      [format],
    ),
  );
  const started = Date.now();
  await app.click(box.x, box.y);
  await waitForWindow('Save File', 60000);
  const ready = Date.now() - started;
  await answerSaveDialog({ prefix: `${folder}/` });
  const answered = Date.now();
  const file = await app.waitFor(async () => {
    const name = await app.execute('return window.__nuvraStore.getState().title');
    const base = (name || 'Nuvra').replace(/[^\p{L}\p{N}_\- ]+/gu, '').trim().slice(0, 80) || 'Nuvra';
    const path = join(folder, `${base}.${EXT[format]}`);
    return existsSync(path) && statSync(path).size > 0 ? path : null;
  }, 60000);
  // The file is complete once the dialog has closed itself.
  await app.waitFor(() => app.execute('return !document.querySelector(\'[role="dialog"][aria-label="Export Canvas"]\')'), 60000);
  const save = Date.now() - answered;
  const { block, progress } = await app.execute(
    'const b = window.__exportBeat; clearInterval(b.timer); return { block: Math.round(b.longest), progress: b.progress.size };',
  );
  return { ready, save, total: ready + save, block, progress, bytes: statSync(file).size };
}

const fixture = await ensureFixture();
const home = makeHome();
mkdirSync(home.dataDir, { recursive: true });
copyFileSync(fixture, join(home.dataDir, 'nuvra_board_v1.json'));
const app = await App.start({ home });
const report = {};
try {
  await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 5000'), 60000);
  for (const format of opts.formats.split(',')) {
    report[format] = [];
    for (let i = 0; i < Number(opts.runs); i++) {
      const folder = join(home.home, `${format}-${i}`);
      mkdirSync(folder);
      const result = await exportOnce(app, format, folder);
      report[format].push(result);
      if (!opts.json) console.log(`${format} run ${i + 1}: ready ${result.ready} ms + save ${result.save} ms = ${result.total} ms, longest block ${result.block} ms, ${result.progress} progress values shown, ${result.bytes} bytes`);
    }
  }
} finally {
  await app.stop();
}
if (opts.json) console.log(JSON.stringify(report, null, 2));
