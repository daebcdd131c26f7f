// Canvas benchmark: frame times while panning and zooming a board of 5,000
// items and 1,000 connections, in headless Chromium (software compositing)
// and in the real app (WebKitGTK without accelerated compositing, driven
// through WebDriver).
//
// Both runs load the same board, place the camera through the page's store,
// and then feed the canvas the wheel events a touchpad sends, or the moves of
// a middle-button pan, one per animation frame, timing the frames with
// requestAnimationFrame and counting the changes of the items' layer (a pan
// should make none). The eraser scenario times each eraser mouse move over
// empty board, where every item and connection is tested.
//
// The gesture scenarios select the 1,000 items nearest the middle of the view
// and move, resize or rotate them through the selection overlay's handles,
// one mouse move per animation frame. "work" is what a frame of the gesture
// costs the page's script (the store update and the render it causes, timed
// between two animation-frame callbacks around the gesture's own); "frame"
// is the whole frame interval, layout and painting included; "commit" is the
// release (the last point applied, the undo step recorded and the save
// scheduled) until its render is done; "settle" runs on to the first timer
// task after it, taking in a render the release schedules for later. The
// save itself runs 250 ms later.
//
// Usage (the page built with `npx vite build`, the app with `make host`):
//   scripts/with-display.sh node bench/canvas/run.mjs [--only chromium|app] [--frames N] [--json] [--match names]
//     [--gestures-only] [--gesture-zoom Z] [--profile]
//
// --profile (Chromium only) samples the script every 100 µs during each
// gesture's frames and lists the functions with the most self time; build the
// page with `npx vite build --minify false` first for readable names. The
// profiles are kept as .cpuprofile files (DevTools opens them) in
// $TMPDIR/nuvra-bench-profiles.
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { App, makeHome } from '../../tests/e2e/harness.mjs';
import { launchBrowser, startStaticServer } from '../../tests/page/harness.mjs';
import { CELL, COLUMNS, ensureFixture, importBenchBoard } from './fixture.mjs';

const VIEW = { width: 1440, height: 900 };
const MIDDLE = (COLUMNS * CELL) / 2;

const { values: opts } = parseArgs({
  options: {
    only: { type: 'string' },
    frames: { type: 'string', default: '240' },
    json: { type: 'boolean', default: false },
    zooms: { type: 'string' },
    'sweep-only': { type: 'boolean', default: false },
    match: { type: 'string' },
    'gestures-only': { type: 'boolean', default: false },
    'gesture-zoom': { type: 'string', default: '0.5' },
    profile: { type: 'boolean', default: false },
  },
});
const FRAMES = Number(opts.frames);

/** Camera placement and input of each measured run. */
const SCENARIOS = [
  { name: 'pan, zoom 1', zoom: 1, input: 'pan' },
  { name: 'pan, zoom 0.5', zoom: 0.5, input: 'pan' },
  { name: 'pan, zoom 0.25', zoom: 0.25, input: 'pan' },
  { name: 'pan, zoom 0.06 (most of the board)', zoom: 0.06, input: 'pan' },
  { name: 'zoom 1 -> 0.05 -> 1', zoom: 1, input: 'zoom' },
  { name: 'mouse pan (middle button), zoom 1', zoom: 1, input: 'mousepan' },
  { name: 'mouse pan (middle button), zoom 0.25', zoom: 0.25, input: 'mousepan' },
  { name: 'eraser moves over empty board', zoom: 1, input: 'erase' },
  // The chrome over the moving board (dock, top bar, a side panel with a row
  // per item) against none of it: panning should cost about the same.
  { name: 'pan, zoom 1, chrome hidden', zoom: 1, input: 'pan', chrome: 'hidden' },
  { name: 'pan, zoom 1, chrome + layers panel', zoom: 1, input: 'pan', chrome: 'layers' },
];

/**
 * Runs in the page: places the camera, waits for the board to settle, then
 * sends one wheel event per animation frame and times the frames.
 */
async function benchScenario(scenario) {
  const store = window.__nuvraStore;
  const root = document.querySelector('[data-testid="app-shell"]');
  const W = innerWidth;
  const H = innerHeight;
  const nextFrame = () => new Promise((done) => requestAnimationFrame(done));
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const chromeStyle = document.createElement('style');
  if (scenario.chrome === 'hidden') {
    chromeStyle.textContent = '#dock, #leftControls, #rightControls, #topCenter, aside { display: none !important; }';
    document.head.append(chromeStyle);
  }
  const layersButton = document.querySelector('#dock [data-tool="layers"]');
  if (scenario.chrome === 'layers' && !document.querySelector('#layersPanel')) layersButton.click();
  const camera = { zoom: scenario.zoom, panX: W / 2 - scenario.centerX * scenario.zoom, panY: H / 2 - scenario.centerY * scenario.zoom };
  store.setState({ ...camera, targetZoom: camera.zoom, targetPanX: camera.panX, targetPanY: camera.panY });
  await pause(400);
  // The layer mounts what came into view between frames, and far away
  // pictures are drawn from small copies made in the background: the frames
  // are timed once every item in view is in the page with its picture.
  const started = performance.now();
  const view = { left: -camera.panX / camera.zoom, top: -camera.panY / camera.zoom, right: (W - camera.panX) / camera.zoom, bottom: (H - camera.panY) / camera.zoom };
  const inView = store.getState().items.filter((it) => it.x < view.right && it.x + it.w > view.left && it.y < view.bottom && it.y + it.h > view.top).length;
  const pending = () => [...document.querySelectorAll('#elements-container > [data-layer-type="image"]')].filter((el) => !el.querySelector('img')).length;
  const count = () => document.querySelectorAll('#elements-container > .board-item').length;
  // From very far away the board is one canvas, which tells how many pictures it still waits for.
  const canvas = () => document.querySelector('[data-testid="far-canvas"]');
  const ready = () => (canvas() ? canvas().dataset.pendingPictures === '0' : count() >= inView && pending() === 0);
  while (!ready() && performance.now() - started < 120000) await pause(100);
  const previewsMs = performance.now() - started;
  for (let i = 0; i < 20; i++) await nextFrame();
  await pause(200);
  for (let i = 0; i < 10; i++) await nextFrame();
  const mounted = canvas() ? 'canvas' : count();

  if (scenario.input === 'erase') {
    // Every item and connection is tested when nothing is hit: the most an
    // eraser move costs. The camera looks at empty board left of the items.
    const s = store.getState();
    store.setState({ tool: 'eraser', panX: s.panX + 40000, targetPanX: s.panX + 40000 });
    await pause(400);
    const before = store.getState().items.length;
    const send = (type, x, y) => root.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: 1, bubbles: true, cancelable: true }));
    send('mousedown', W / 2, H / 2);
    const times = [];
    for (let i = 0; i < scenario.frames; i++) {
      const t0 = performance.now();
      send('mousemove', 100 + (i % 100) * 10, 100 + Math.floor(i / 100) * 10);
      times.push(performance.now() - t0);
    }
    send('mouseup', W / 2, H / 2);
    store.setState({ tool: 'select' });
    if (store.getState().items.length !== before) throw new Error('the eraser removed an item');
    const sortedTimes = [...times].sort((a, b) => a - b);
    const meanTime = times.reduce((a, b) => a + b, 0) / times.length;
    return {
      frames: times.length,
      mounted: '-',
      previewsMs,
      meanMs: meanTime,
      p50Ms: sortedTimes[Math.floor(times.length * 0.5)],
      p95Ms: sortedTimes[Math.floor(times.length * 0.95)],
      maxMs: sortedTimes[times.length - 1],
      fps: null,
      over50ms: times.filter((d) => d > 50).length,
      minZoom: scenario.zoom,
    };
  }

  // Items of the layer that change while the camera moves: none should.
  let mutations = 0;
  const observer = new MutationObserver((records) => {
    mutations += records.length;
  });
  observer.observe(document.getElementById('elements-container'), { subtree: true, childList: true, attributes: true, characterData: true });

  const mouse = (type, x, y) => {
    const target = type === 'mousedown' ? root : window;
    target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 1, buttons: type === 'mouseup' ? 0 : 4, bubbles: true, cancelable: true }));
  };
  let mouseX = W / 2 + 400;
  if (scenario.input === 'mousepan') mouse('mousedown', mouseX, H / 2);

  const wheel = (i) => {
    if (scenario.input === 'pan') {
      return new WheelEvent('wheel', { deltaX: 8, deltaY: 3, deltaMode: 0, clientX: W / 2, clientY: H / 2, bubbles: true, cancelable: true });
    }
    // A touchpad pinch: ctrlKey without the Ctrl key, small pixel steps.
    const out = i < scenario.frames / 2;
    return new WheelEvent('wheel', { deltaX: 0, deltaY: out ? 7 : -7, deltaMode: 0, ctrlKey: true, clientX: W / 2, clientY: H / 2, bubbles: true, cancelable: true });
  };

  const stamps = [];
  let minZoom = Infinity;
  await new Promise((done) => {
    let i = 0;
    const frame = (t) => {
      stamps.push(t);
      minZoom = Math.min(minZoom, store.getState().zoom);
      if (i >= scenario.frames) {
        done();
        return;
      }
      if (scenario.input === 'mousepan') {
        // The hand moves 8 px a frame, as the wheel scenario pans.
        mouseX -= 8;
        mouse('mousemove', mouseX, H / 2 + (i % 2));
      } else {
        root.dispatchEvent(wheel(i));
      }
      i += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  if (scenario.input === 'mousepan') mouse('mouseup', mouseX, H / 2);
  observer.disconnect();
  chromeStyle.remove();
  if (document.querySelector('#layersPanel')) layersButton.click();
  const deltas = [];
  for (let i = 6; i < stamps.length; i++) deltas.push(stamps[i] - stamps[i - 1]);
  const sorted = [...deltas].sort((a, b) => a - b);
  const mean = deltas.reduce((a, b) => a + b, 0) / deltas.length;
  return {
    frames: deltas.length,
    mounted,
    previewsMs,
    meanMs: mean,
    p50Ms: sorted[Math.floor(sorted.length * 0.5)],
    p95Ms: sorted[Math.floor(sorted.length * 0.95)],
    maxMs: sorted[sorted.length - 1],
    fps: 1000 / mean,
    over50ms: deltas.filter((d) => d > 50).length,
    minZoom,
    mutations,
  };
}

/** Selection gestures: which handle is pressed, and where the pointer goes in frame i. */
const GESTURES = ['move', 'resize', 'rotate'];
const GESTURE_FRAMES = 90;
const SELECTED = 1000;

/**
 * Runs in the page: selects the items nearest the middle of the view, presses
 * the gesture's handle and sends one mouse move per animation frame, then
 * releases; undoes the gesture afterwards so every scenario starts alike.
 */
async function benchGesture(scenario) {
  const store = window.__nuvraStore;
  const W = innerWidth;
  const H = innerHeight;
  const nextFrame = () => new Promise((done) => requestAnimationFrame(done));
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const camera = { zoom: scenario.zoom, panX: W / 2 - scenario.centerX * scenario.zoom, panY: H / 2 - scenario.centerY * scenario.zoom };
  store.setState({ ...camera, targetZoom: camera.zoom, targetPanX: camera.panX, targetPanY: camera.panY });
  const mid = { x: scenario.centerX, y: scenario.centerY };
  const nearest = store
    .getState()
    // Without node cards, which cannot be turned: the same set serves every gesture.
    .items.filter((it) => !it.locked && !it.hidden && it.kind !== 'node')
    .map((it) => ({ id: it.id, d: Math.hypot(it.x + it.w / 2 - mid.x, it.y + it.h / 2 - mid.y) }))
    .sort((a, b) => a.d - b.d)
    .slice(0, scenario.selected)
    .map((e) => e.id);
  store.getState().select(nearest);
  await pause(1500);
  for (let i = 0; i < 20; i++) await nextFrame();
  const selector = { move: '[data-selection-drag-surface]', resize: '[data-selection-handle="se"]', rotate: '[data-selection-rotate="se"]' }[scenario.gesture];
  const handle = document.querySelector(selector);
  if (!handle) throw new Error(`no ${selector}`);
  const hr = handle.getBoundingClientRect();
  const press = { x: hr.x + hr.width / 2, y: hr.y + hr.height / 2 };
  const fr = document.querySelector('[data-selection-overlay]').getBoundingClientRect();
  const centre = { x: fr.x + fr.width / 2, y: fr.y + fr.height / 2 };
  const radius = Math.hypot(press.x - centre.x, press.y - centre.y);
  const angle0 = Math.atan2(press.y - centre.y, press.x - centre.x);
  const pointAt = (i) => {
    if (scenario.gesture === 'rotate') {
      const a = angle0 + (i * Math.PI) / 180;
      return { x: centre.x + radius * Math.cos(a), y: centre.y + radius * Math.sin(a) };
    }
    return { x: press.x + 2 * i, y: press.y + i };
  };
  const mouse = (type, p, target = window) =>
    target.dispatchEvent(new MouseEvent(type, { clientX: p.x, clientY: p.y, button: 0, buttons: type === 'mouseup' ? 0 : 1, bubbles: true, cancelable: true }));
  const pastBefore = store.getState().past.length;
  mouse('mousedown', press, handle);
  if (scenario.profile) console.profile(scenario.name);

  const work = [];
  const stamps = [];
  await new Promise((done) => {
    let i = 1;
    let t0 = 0;
    const marker = () => {
      t0 = performance.now();
    };
    const end = () => {
      work.push(performance.now() - t0);
    };
    const frame = (t) => {
      stamps.push(t);
      if (i > scenario.frames) {
        done();
        return;
      }
      // Frame order next time: marker, the gesture's own callback (and the
      // render it causes, flushed before the next callback), end.
      requestAnimationFrame(marker);
      mouse('mousemove', pointAt(i));
      requestAnimationFrame(end);
      i += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  if (scenario.profile) console.profileEnd(scenario.name);
  await nextFrame();
  const c0 = performance.now();
  mouse('mouseup', pointAt(scenario.frames)); // released where the pointer last was
  await Promise.resolve();
  const commitMs = performance.now() - c0;
  // What the release leaves to the tasks right after it (a render the page
  // schedules rather than runs at once), up to the first timer task.
  await new Promise((done) => setTimeout(done, 0));
  const settleMs = performance.now() - c0;
  const recorded = store.getState().past.length - pastBefore;
  await nextFrame();
  await pause(600); // let the deferred save pass before the next scenario
  store.getState().undo();
  store.getState().select([]);
  await pause(800);

  const summary = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return {
      mean: list.reduce((a, b) => a + b, 0) / list.length,
      p50: sorted[Math.floor(sorted.length * 0.5)],
      p95: sorted[Math.floor(sorted.length * 0.95)],
      max: sorted[sorted.length - 1],
    };
  };
  const deltas = [];
  for (let i = 3; i < stamps.length; i++) deltas.push(stamps[i] - stamps[i - 1]);
  return { selected: nearest.length, recorded, work: summary(work.slice(2)), frame: summary(deltas), commitMs, settleMs };
}

function gestureList() {
  const zoom = Number(opts['gesture-zoom']);
  return GESTURES.map((gesture) => ({
    name: `${gesture} ${SELECTED} selected, zoom ${zoom}`,
    gesture,
    zoom,
    centerX: MIDDLE,
    centerY: MIDDLE,
    selected: SELECTED,
    frames: GESTURE_FRAMES,
    profile: opts.profile,
  }));
}

function scenarioList() {
  if (opts['gestures-only']) return [];
  // --zooms 1,0.5 measures panning at just those zoom levels.
  // --sweep-only measures just the zoom sweep.
  const list = opts.zooms
    ? opts.zooms.split(',').map((z) => ({ name: `pan, zoom ${z}`, zoom: Number(z), input: 'pan' }))
    : opts['sweep-only']
      ? SCENARIOS.filter((s) => s.input === 'zoom')
      : SCENARIOS;
  // --match "pan, zoom 1|mouse pan|eraser" keeps the scenarios whose name starts with one of the texts.
  const wanted = opts.match?.split('|').map((t) => t.trim());
  const kept = wanted ? list.filter((s) => wanted.some((t) => s.name.startsWith(t))) : list;
  return kept.map((s) => ({ ...s, centerX: MIDDLE, centerY: MIDDLE, frames: FRAMES }));
}

async function inChromium(file) {
  const server = await startStaticServer();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: VIEW, deviceScaleFactor: 1 });
    await context.addInitScript(() => {
      window.__NUVRA_AUTOMATION__ = true;
    });
    await context.route('**/__bench/board.json', (route) => route.fulfill({ path: file, contentType: 'application/json' }));
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', String(e)));
    page.on('crash', () => console.error('the page crashed'));
    await page.goto(server.url);
    await page.waitForSelector('#world');
    await importBenchBoard(page);
    const profiles = [];
    if (opts.profile) {
      const cdp = await context.newCDPSession(page);
      cdp.on('Profiler.consoleProfileFinished', (e) => profiles.push(e));
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    }
    const results = [];
    for (const scenario of scenarioList()) {
      console.error(`chromium: ${scenario.name}`);
      results.push({ name: scenario.name, ...(await page.evaluate(benchScenario, scenario)) });
    }
    for (const scenario of gestureList()) {
      console.error(`chromium: ${scenario.name}`);
      results.push({ name: scenario.name, gesture: await page.evaluate(benchGesture, scenario) });
    }
    for (const p of profiles) printProfile(p.title, p.profile);
    return results;
  } finally {
    await browser.close();
    await server.close();
  }
}

async function inApp(file) {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  copyFileSync(file, join(home.dataDir, 'nuvra_board_v1.json'));
  const app = await App.start({ home });
  try {
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 5000'), 60000);
    const size = await app.execute('return [innerWidth, innerHeight]');
    if (size[0] !== VIEW.width || size[1] !== VIEW.height) console.error(`note: the app's window is ${size.join(' x ')}`);
    const results = [];
    for (const scenario of scenarioList()) {
      await app.execute(
        `window.__benchResult = null;
         (${benchScenario})(arguments[0]).then((r) => { window.__benchResult = r; }, (e) => { window.__benchResult = { error: String(e) }; });
         return true;`,
        [scenario],
      );
      const result = await app.waitFor(() => app.execute('return window.__benchResult'), 180000);
      if (result.error) throw new Error(result.error);
      results.push({ name: scenario.name, ...result });
    }
    for (const scenario of gestureList()) {
      console.error(`app: ${scenario.name}`);
      await app.execute(
        `window.__benchResult = null;
         (${benchGesture})(arguments[0]).then((r) => { window.__benchResult = r; }, (e) => { window.__benchResult = { error: String(e) }; });
         return true;`,
        [scenario],
      );
      const result = await app.waitFor(() => app.execute('return window.__benchResult'), 180000);
      if (result.error) throw new Error(result.error);
      results.push({ name: scenario.name, gesture: result });
    }
    return results;
  } finally {
    await app.stop();
  }
}

/** Self time by function over a CPU profile, the heaviest first. */
function printProfile(title, profile) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  let total = 0;
  for (let i = 0; i < profile.samples.length; i++) {
    const dt = profile.timeDeltas[i + 1] ?? 0;
    const f = byNode.get(profile.samples[i]).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + dt);
    total += dt;
  }
  const dir = join(tmpdir(), 'nuvra-bench-profiles');
  mkdirSync(dir, { recursive: true });
  const saved = join(dir, `${title.replace(/[^\w.-]+/g, '-')}.cpuprofile`);
  writeFileSync(saved, JSON.stringify(profile));
  console.error(`\nprofile: ${title} (${(total / 1000).toFixed(0)} ms sampled, kept in ${saved})`);
  for (const [key, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
    console.error(`${(us / 1000).toFixed(1).padStart(9)} ms ${((100 * us) / total).toFixed(1).padStart(5)}%  ${key}`);
  }
}

function print(title, results) {
  console.log(`\n${title}`);
  const camera = results.filter((r) => !r.gesture);
  const gestures = results.filter((r) => r.gesture);
  if (camera.length) {
    console.log('scenario                              mounted  fps   mean ms  p50 ms  p95 ms  max ms  >50ms  layer changes');
  }
  for (const r of camera) {
    // The eraser's times are per mouse move, not per frame; its digits show more.
    const d = r.fps == null ? 3 : 1;
    console.log(
      `${r.name.padEnd(38)}${String(r.mounted).padStart(6)}${(r.fps == null ? '-' : r.fps.toFixed(1)).padStart(6)}${r.meanMs.toFixed(d).padStart(9)}${r.p50Ms.toFixed(d).padStart(8)}${r.p95Ms.toFixed(d).padStart(8)}${r.maxMs.toFixed(d).padStart(8)}${String(r.over50ms).padStart(7)}${String(r.mutations ?? '-').padStart(15)}`,
    );
  }
  if (gestures.length) console.log('gesture                               work ms mean  p95   max | frame ms mean  p95 | commit ms  settle ms  steps');
  for (const r of gestures) {
    const g = r.gesture;
    console.log(
      `${r.name.padEnd(38)}${g.work.mean.toFixed(1).padStart(12)}${g.work.p95.toFixed(1).padStart(6)}${g.work.max.toFixed(1).padStart(6)} |${g.frame.mean.toFixed(1).padStart(14)}${g.frame.p95.toFixed(1).padStart(6)} |${g.commitMs.toFixed(2).padStart(10)}${g.settleMs.toFixed(2).padStart(11)}${String(g.recorded).padStart(7)}`,
    );
  }
}

const file = await ensureFixture();
const report = {};
if (opts.only !== 'app') report.chromium = await inChromium(file);
if (opts.only !== 'chromium') report.app = await inApp(file);
if (opts.json) console.log(JSON.stringify(report, null, 2));
else {
  if (report.chromium) print('Chromium (headless, --disable-gpu)', report.chromium);
  if (report.app) print('Real app (WebKitGTK, no accelerated compositing, Xvfb)', report.app);
}
