// The pictures of the canvas benchmark's board seen whole (zoom 0.06, the
// far-away canvas) on three starts with the same data folders: the time from
// placing the camera until the canvas waits for no picture. The first start
// makes the small copies; later starts read the kept ones. Runs in the real
// app (WebKitGTK) and in headless Chromium (a profile folder kept across its
// starts), each series with fresh folders, repeated; the machine's load is
// printed before and after, as the figures depend on it.
//
// With --prepared (the app only), the board's pictures first enter the board
// as a dropped file does (through preparation, which makes their copies);
// the whole board is then seen on that start and on two later ones.
//
// Usage (the page built, the app with `make host`):
//   scripts/with-display.sh node bench/canvas/starts.mjs [--only app|chromium] [--repeat N] [--json] [--prepared]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { App, makeHome } from '../../tests/e2e/harness.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startStaticServer } from '../../tests/page/harness.mjs';
import { ensureFixture, importBenchBoard, CELL, COLUMNS } from './fixture.mjs';

const { values: opts } = parseArgs({
  options: {
    only: { type: 'string' },
    repeat: { type: 'string', default: '2' },
    json: { type: 'boolean', default: false },
    prepared: { type: 'boolean', default: false },
  },
});
const REPEAT = Math.max(1, Number(opts.repeat) || 1);
const STARTS = ['first start', 'second start', 'third start'];
const VIEW = { width: 1440, height: 900 };

/** Page script: places the camera over the whole board and answers when no picture is pending. */
const MEASURE = `window.__far = null; const done = (v) => { window.__far = v; };
  const M = ${(COLUMNS * CELL) / 2}; const z = 0.06; const s = window.__nuvraStore;
  s.setState({ zoom: z, targetZoom: z, panX: innerWidth / 2 - M * z, panY: innerHeight / 2 - M * z, targetPanX: innerWidth / 2 - M * z, targetPanY: innerHeight / 2 - M * z });
  const t0 = performance.now();
  const poll = () => { const c = document.querySelector('[data-testid="far-canvas"]'); if (c && c.dataset.pendingPictures === '0') done(performance.now() - t0); else if (performance.now() - t0 > 60000) done('timeout, pending ' + (c && c.dataset.pendingPictures)); else setTimeout(poll, 20); };
  poll();`;

function load() {
  try {
    return execFileSync('uptime', { encoding: 'utf8' }).trim();
  } catch {
    return 'uptime unavailable';
  }
}

async function appSeries(file) {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  copyFileSync(file, join(home.dataDir, 'nuvra_board_v1.json'));
  const out = [];
  try {
    for (const run of STARTS) {
      const app = await App.start({ home });
      try {
        await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 5000'), 60000);
        await app.execute(MEASURE);
        out.push(await app.waitFor(() => app.execute('return window.__far'), 70000));
      } finally {
        await app.stop({ keepHome: true });
      }
      console.error(`app ${run}: ${fmt(out.at(-1))}`);
    }
  } finally {
    home.remove();
  }
  return out;
}

/** Page script: every picture of the board prepared from its bytes, as a dropped file is; the board replaced by the result. */
const PREPARE = `window.__prepared = null; (async () => {
  const s = window.__nuvraStore; const { prepareImage } = window.__nuvraImages;
  const t0 = performance.now();
  const items = await Promise.all(s.getState().items.map(async (item) => {
    if (item.kind !== 'image' || !item.src || !item.src.startsWith('data:')) return item;
    const body = atob(item.src.slice(item.src.indexOf(',') + 1));
    const bytes = new Uint8Array(body.length);
    for (let i = 0; i < body.length; i++) bytes[i] = body.charCodeAt(i);
    const src = await prepareImage(new File([bytes], 'p.webp', { type: 'image/webp' }));
    return { ...item, src };
  }));
  s.getState().importBoard({ items, connections: s.getState().connections, title: s.getState().title });
  window.__prepared = performance.now() - t0;
})().catch((e) => { window.__prepared = String(e); });`;

async function preparedSeries(file) {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  copyFileSync(file, join(home.dataDir, 'nuvra_board_v1.json'));
  const out = [];
  try {
    for (const run of ['start with preparation', ...STARTS.slice(1)]) {
      const app = await App.start({ home });
      try {
        await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 5000'), 60000);
        if (out.length === 0) {
          await app.execute(PREPARE);
          const prepared = await app.waitFor(() => app.execute('return window.__prepared'), 600000);
          console.error(`app: 200 pictures prepared in ${fmt(prepared)}`);
          // The board is seen whole a little later, once the board file is saved.
          await new Promise((done) => setTimeout(done, 5000));
        }
        await app.execute(MEASURE);
        out.push(await app.waitFor(() => app.execute('return window.__far'), 70000));
        // The board file and the kept copies are written shortly after.
        if (out.length === 1) await new Promise((done) => setTimeout(done, 5000));
      } finally {
        await app.stop({ keepHome: true });
      }
      console.error(`app ${run}: ${fmt(out.at(-1))}`);
    }
  } finally {
    home.remove();
  }
  return out;
}

async function chromiumSeries(file, url) {
  const profile = mkdtempSync(join(tmpdir(), 'nuvra-starts-'));
  const out = [];
  try {
    for (const run of STARTS) {
      const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, args: CHROMIUM_ARGS, viewport: VIEW, deviceScaleFactor: 1 });
      try {
        await context.addInitScript(() => {
          window.__NUVRA_AUTOMATION__ = true;
        });
        await context.route('**/__bench/board.json', (route) => route.fulfill({ path: file, contentType: 'application/json' }));
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('pageerror', (e) => console.error('page error:', String(e)));
        await page.goto(url);
        await page.waitForSelector('#world');
        await importBenchBoard(page);
        await page.evaluate(MEASURE);
        await page.waitForFunction(() => window.__far !== null, null, { timeout: 70000 });
        out.push(await page.evaluate(() => window.__far));
      } finally {
        await context.close();
      }
      console.error(`chromium ${run}: ${fmt(out.at(-1))}`);
    }
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  return out;
}

function fmt(v) {
  return typeof v === 'number' ? `${v.toFixed(0)} ms` : String(v);
}

const file = await ensureFixture();
const results = { loadBefore: load(), app: [], chromium: [] };
console.error(`load before: ${results.loadBefore}`);
const server = opts.only === 'app' || opts.prepared ? null : await startStaticServer();
try {
  for (let i = 0; i < REPEAT; i++) {
    if (opts.prepared) results.app.push(await preparedSeries(file));
    else if (opts.only !== 'chromium') results.app.push(await appSeries(file));
    if (server) results.chromium.push(await chromiumSeries(file, server.url));
  }
} finally {
  await server?.close();
}
results.loadAfter = load();
if (opts.json) {
  console.log(JSON.stringify(results, null, 2));
} else {
  for (const where of ['app', 'chromium']) {
    const names = opts.prepared ? ['start with preparation', ...STARTS.slice(1)] : STARTS;
    results[where].forEach((series, i) => console.log(`${where} series ${i + 1}: ${series.map((v, k) => `${names[k]} ${fmt(v)}`).join(', ')}`));
  }
  console.log(`load before: ${results.loadBefore}\nload after:  ${results.loadAfter}`);
}
