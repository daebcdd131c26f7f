// Drawing benchmark: one freehand stroke of 5,000 kept samples drawn with
// real mouse input, in headless Chromium and in the real app (WebKitGTK,
// driven through WebDriver). Targets: under 2 ms per mouse move, under
// 20 ms at the release.
//
// The page is timed from inside: a capturing listener on the window notes
// when a move or the release arrives, a listener added after the drawing
// layer's own notes when the layer is done; for the release a microtask
// after that also covers the board's render of the new item, and two
// animation frames the paint.
//
// Usage (the page built with `npx vite build`, the app with `make host`):
//   scripts/with-display.sh node bench/drawing/run.mjs [--only chromium|app] [--samples N] [--pen pen|fountain|...] [--strokes N] [--json]
//
// --strokes N draws N strokes one after the other, each a few pixels from the
// last (a new path), and reports each one's release: from the second on, the
// board already holds strokes when one is added.
import { parseArgs } from 'node:util';
import { App } from '../../tests/e2e/harness.mjs';
import { launchBrowser, startStaticServer } from '../../tests/page/harness.mjs';

const { values: opts } = parseArgs({
  options: {
    only: { type: 'string' },
    samples: { type: 'string', default: '5000' },
    pen: { type: 'string', default: 'pen' },
    strokes: { type: 'string', default: '1' },
    json: { type: 'boolean', default: false },
  },
});
const SAMPLES = Number(opts.samples);
const STROKES = Math.max(1, Number(opts.strokes));
const VIEW = { width: 1440, height: 900 };

/** A zigzag over the view, 3 px between moves: every move is a kept sample. */
function strokePoints(count, width, height) {
  const points = [];
  const left = 100;
  const right = width - 100;
  const rowGap = 12;
  let x = left;
  let y = 120;
  let dir = 1;
  for (let i = 0; i < count; i++) {
    points.push({ x, y });
    x += 3 * dir;
    if (x > right || x < left) {
      dir = -dir;
      x += 3 * dir;
      y += rowGap;
      if (y > height - 150) y = 120;
    }
  }
  return points;
}

/** Runs in the page before the press. */
function installProbe() {
  const bench = { moves: [], release: null, releaseRendered: null, releaseFramed: null, releaseMounted: null };
  window.__drawBench = bench;
  let t0 = 0;
  const onMoveDone = () => bench.moves.push(performance.now() - t0);
  const onUpDone = () => {
    const start = t0;
    bench.release = performance.now() - start;
    window.removeEventListener('mousemove', onMoveDone);
    window.removeEventListener('mouseup', onUpDone);
    queueMicrotask(() => {
      bench.releaseRendered = performance.now() - start;
    });
    // When the board puts the new stroke in the page; its path is then parsed and measured.
    const id = window.__nuvraStore.getState().items.at(-1)?.id;
    const world = document.getElementById('world');
    const seen = () => {
      const path = world.querySelector(`[data-item-id="${id}"] svg.nuvra-stroke path`);
      if (!path) return false;
      path.getBBox();
      bench.releaseMounted = performance.now() - start;
      return true;
    };
    if (!seen()) {
      const observer = new MutationObserver(() => seen() && observer.disconnect());
      observer.observe(world, { childList: true, subtree: true });
    }
    requestAnimationFrame(() => requestAnimationFrame(() => (bench.releaseFramed = performance.now() - start)));
  };
  // Added at the first move after the press, so they run after the layer's
  // own window listeners (added at the press); a listener added during the
  // capture phase still runs in the same event's bubble phase.
  let armed = false;
  let added = false;
  window.addEventListener('mousedown', () => (armed = true), { capture: true, once: true });
  window.addEventListener(
    'mousemove',
    () => {
      t0 = performance.now();
      if (!armed || added) return;
      added = true;
      window.addEventListener('mousemove', onMoveDone);
      window.addEventListener('mouseup', onUpDone);
    },
    true,
  );
  window.addEventListener('mouseup', () => (t0 = performance.now()), true);
}

/**
 * Runs in the page after the real stroke: the same stroke again from
 * dispatched events, timed in blocks of 500 moves, so the mean per move is
 * exact even where the page's clock is coarse (1 ms in WebKitGTK, 0.1 ms in
 * Chromium). Then 50 more moves at the full stroke, each followed by a forced
 * layout of the preview (its path parsed, its box measured), and the release.
 */
function replayStroke(points) {
  const layer = document.querySelector('[data-testid="drawing-layer"]');
  const preview = document.querySelector('[data-testid="draw-preview"]');
  const event = (type, p) => new MouseEvent(type, { clientX: p.x, clientY: p.y, button: 0, bubbles: true, cancelable: true });
  layer.dispatchEvent(event('mousedown', points[0]));
  const blocks = [];
  const BLOCK = 500;
  for (let i = 1; i < points.length; i += BLOCK) {
    const block = points.slice(i, i + BLOCK);
    const t = performance.now();
    for (const p of block) layer.dispatchEvent(event('mousemove', p));
    blocks.push({ upTo: i + block.length, perMoveMs: (performance.now() - t) / block.length });
  }
  const last = points[points.length - 1];
  const EXTRA = 50;
  let t = performance.now();
  for (let k = 1; k <= EXTRA; k++) {
    layer.dispatchEvent(event('mousemove', { x: last.x + 3 * k, y: last.y + 200 }));
    preview.getBoundingClientRect();
    preview.querySelector('path').getBBox();
  }
  const withLayoutMs = (performance.now() - t) / EXTRA;
  const count = window.__nuvraStore.getState().items.length;
  t = performance.now();
  layer.dispatchEvent(event('mouseup', { x: last.x + 3 * EXTRA, y: last.y + 200 }));
  const releaseMs = performance.now() - t;
  const added = window.__nuvraStore.getState().items.length === count + 1;
  return { blocks, withLayoutMs, releaseMs, added };
}

/**
 * Runs in the page: the stroke dispatched at once, then one move per frame
 * for 60 frames at the full stroke; answers the frame intervals, which
 * include the engine's style, layout and paint of the growing preview.
 */
async function framesAtFullStroke(points) {
  const layer = document.querySelector('[data-testid="drawing-layer"]');
  const event = (type, p) => new MouseEvent(type, { clientX: p.x, clientY: p.y, button: 0, bubbles: true, cancelable: true });
  const nextFrame = () => new Promise((done) => requestAnimationFrame(done));
  layer.dispatchEvent(event('mousedown', points[0]));
  for (const p of points.slice(1)) layer.dispatchEvent(event('mousemove', p));
  const last = points[points.length - 1];
  await nextFrame();
  await nextFrame();
  const intervals = [];
  let before = performance.now();
  for (let k = 1; k <= 60; k++) {
    layer.dispatchEvent(event('mousemove', { x: last.x + 3 * k, y: last.y + 150 + (k % 2) * 3 }));
    await nextFrame();
    const now = performance.now();
    intervals.push(now - before);
    before = now;
  }
  layer.dispatchEvent(event('mouseup', { x: last.x, y: last.y }));
  intervals.sort((a, b) => a - b);
  return { median: intervals[30], p90: intervals[54], max: intervals[59] };
}

const SETUP = (pen) => `
  const s = window.__nuvraStore.getState();
  s.setTool('draw');
  s.setPenType(${JSON.stringify(pen)});
  (${installProbe.toString()})();`;

const READ = `
  const b = window.__drawBench;
  const item = window.__nuvraStore.getState().items.at(-1);
  // A line has a curve per inner sample; a ribbon one per inner sample on the left and one per sample but the first on the right.
  const curves = item ? (item.d.match(/ Q /g) || []).length : 0;
  const samples = !item ? 0 : item.strokeWidth === undefined ? (curves + 3) / 2 : curves + 2;
  return { moves: b.moves, release: b.release, releaseRendered: b.releaseRendered, releaseMounted: b.releaseMounted, releaseFramed: b.releaseFramed, samples, pathChars: item ? item.d.length : 0 };`;

function summarise(engine, raw) {
  const stats = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    const mean = list.reduce((a, b) => a + b, 0) / Math.max(1, list.length);
    return { n: list.length, mean: +mean.toFixed(3), p50: +at(0.5).toFixed(3), p95: +at(0.95).toFixed(3), max: +(sorted.at(-1) ?? 0).toFixed(3) };
  };
  return {
    engine,
    keptSamples: raw.samples,
    pathChars: raw.pathChars,
    moveAll: stats(raw.moves),
    moveLast500: stats(raw.moves.slice(-500)),
    releaseMs: +raw.release.toFixed(3),
    releaseWithRenderMs: +raw.releaseRendered.toFixed(3),
    releaseToPaintMs: raw.releaseFramed === null ? null : +raw.releaseFramed.toFixed(3),
    releaseToMountedMs: raw.releaseMounted === null ? null : +raw.releaseMounted.toFixed(3),
  };
}

async function runChromium(points) {
  const server = await startStaticServer();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: VIEW });
    await context.addInitScript(() => (window.__NUVRA_AUTOMATION__ = true));
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('#world');
    const earlier = [];
    let real;
    for (let k = 0; k < STROKES; k++) {
      const stroke = shifted(points, k);
      await page.evaluate(SETUP(opts.pen));
      await page.mouse.move(stroke[0].x, stroke[0].y);
      await page.mouse.down();
      for (const p of stroke.slice(1)) await page.mouse.move(p.x, p.y);
      await page.mouse.up();
      await page.waitForFunction(() => window.__drawBench.releaseFramed !== null && window.__drawBench.releaseMounted !== null);
      real = summarise('chromium', await page.evaluate(`(() => {${READ}})()`));
      earlier.push(real);
      await page.waitForTimeout(STROKES > 1 ? 500 : 0);
    }
    const replay = await page.evaluate(`(${replayStroke.toString()})(${JSON.stringify(points)})`);
    const frames = await page.evaluate(`(${framesAtFullStroke.toString()})(${JSON.stringify(points)})`);
    return { ...real, strokes: earlier, replay, frames };
  } finally {
    await browser.close();
    await server.close();
  }
}

async function runApp(points) {
  const app = await App.start();
  try {
    const pointer = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
    const move = (p) => ({ type: 'pointerMove', x: p.x, y: p.y, origin: 'viewport', duration: 0 });
    const earlier = [];
    let real;
    for (let k = 0; k < STROKES; k++) {
      const stroke = shifted(points, k);
      await app.execute(SETUP(opts.pen));
      await pointer([move(stroke[0]), { type: 'pointerDown', button: 0 }]);
      // In slices, the button held throughout: the input state lasts until released.
      for (let i = 1; i < stroke.length; i += 250) await pointer(stroke.slice(i, i + 250).map(move));
      await pointer([{ type: 'pointerUp', button: 0 }]);
      await app.cmd('DELETE', '/actions');
      await app.waitFor(() => app.execute("return window.__drawBench.releaseFramed !== null && window.__drawBench.releaseMounted !== null"));
      real = summarise('webkitgtk app', await app.execute(READ));
      earlier.push(real);
      if (STROKES > 1) await new Promise((ok) => setTimeout(ok, 500));
    }
    const replay = await app.execute(`return (${replayStroke.toString()})(arguments[0])`, [points]);
    const frames = await app.executeAsync(
      `const done = arguments[arguments.length - 1]; (${framesAtFullStroke.toString()})(arguments[0]).then(done, (e) => done(String(e)));`,
      [points],
    );
    return { ...real, strokes: earlier, replay, frames };
  } finally {
    await app.stop();
  }
}

/** The k-th stroke of a run: the same zigzag moved a little, so that its path is new. */
function shifted(points, k) {
  return k === 0 ? points : points.map((p) => ({ x: p.x + k, y: p.y + 2 * k }));
}

const points = strokePoints(SAMPLES, VIEW.width, VIEW.height);
const results = [];
if (opts.only !== 'app') results.push(await runChromium(points));
if (opts.only !== 'chromium') results.push(await runApp(points));

if (opts.json) console.log(JSON.stringify(results, null, 2));
else {
  for (const r of results) {
    console.log(`${r.engine}: ${r.keptSamples} kept samples (${opts.pen}), path ${r.pathChars} characters`);
    console.log(`  per move (all ${r.moveAll.n}): mean ${r.moveAll.mean} ms, p50 ${r.moveAll.p50}, p95 ${r.moveAll.p95}, max ${r.moveAll.max}`);
    console.log(`  per move (last 500):  mean ${r.moveLast500.mean} ms, p95 ${r.moveLast500.p95}, max ${r.moveLast500.max}`);
    for (const [k, s] of r.strokes.entries()) {
      const which = r.strokes.length > 1 ? ` (stroke ${k + 1})` : '';
      console.log(`  release${which}: ${s.releaseMs} ms in the handler, ${s.releaseToMountedMs} ms until the board shows the stroke (its path parsed), ${s.releaseToPaintMs} ms to the second frame (vsync waits included)`);
    }
    const rp = r.replay;
    console.log(`  replayed: per move ${rp.blocks.map((b) => `${b.perMoveMs.toFixed(4)} (to ${b.upTo})`).join(', ')} ms`);
    console.log(`  frame intervals with one move per frame at ${SAMPLES} samples: median ${r.frames.median.toFixed(1)} ms, p90 ${r.frames.p90.toFixed(1)}, max ${r.frames.max.toFixed(1)}`);
    console.log(`  replayed at ${SAMPLES} samples with a forced layout of the preview: ${rp.withLayoutMs.toFixed(3)} ms per move; release ${rp.releaseMs.toFixed(2)} ms (item added: ${rp.added})`);
  }
}
