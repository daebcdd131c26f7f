// Picture intake in the real app (WebKitGTK, driven through WebDriver):
//  1. preparing one 6000 x 4000 JPEG photo (decode, scale to 2560 px, WebP at
//     quality 0.9), timed inside the page, several runs;
//  2. a drop of ten 24-megapixel JPEG files: wall time until all ten items
//     are on the board, and the peak resident memory of the app's web
//     process, sampled every 50 ms, against its resident memory before.
//
// The photos are noisy (realistic JPEG sizes, several MB) and made once with
// ImageMagick into a cache folder outside the repository.
//
// Usage: scripts/with-display.sh node bench/images/run.mjs [--runs N]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { App } from '../../tests/e2e/harness.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' } } });
const RUNS = Number(values.runs);
const CACHE = join(process.env.XDG_CACHE_HOME ?? join(tmpdir(), 'nuvra-bench'), 'nuvra-bench-images');
const PHOTO = join(CACHE, 'photo-6000x4000.jpg');

function makePhoto() {
  mkdirSync(CACHE, { recursive: true });
  if (existsSync(PHOTO)) return;
  execFileSync('convert', [
    '-size', '6000x4000', 'gradient:orange-navy',
    '(', '-size', '6000x4000', 'xc:gray50', '+noise', 'Gaussian', ')',
    '-compose', 'overlay', '-composite', '-quality', '90', PHOTO,
  ]);
}

function rssKb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

/** The app's web process (it renders and runs the page). */
function webProcess(appPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const comm = readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (ppid === appPid && comm.startsWith('WebKitWebProces')) return Number(entry);
    } catch {
      // Gone meanwhile.
    }
  }
  return null;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

makePhoto();
const bytes = readFileSync(PHOTO).toString('base64');
const app = await App.start();
try {
  await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(arguments[0]).then((text) => { const bin = atob(text); const a = new Uint8Array(bin.length); for (let i = 0; i < bin.length; i++) a[i] = bin.charCodeAt(i); const b = new Blob([a], { type: 'image/jpeg' }); window.__photo = b; done(b.size); });`,
    [bytes],
  );

  const times = [];
  const gaps = [];
  let shape;
  for (let i = 0; i < RUNS; i++) {
    const r = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const file = new File([window.__photo], 'photo.jpg', { type: 'image/jpeg' });
      // The longest gap between two frames while preparing: how long the page could not draw.
      let last = performance.now(), gap = 0, going = true;
      const tick = (t) => { gap = Math.max(gap, t - last); last = t; if (going) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      const t0 = performance.now();
      window.__nuvraImages.prepareImage(file).then((src) => { going = false; done({ ms: performance.now() - t0, gap, head: src.slice(0, 23), length: src.length }); });`);
    times.push(r.ms);
    gaps.push(r.gap);
    shape = r;
  }
  console.log(`prepare 6000x4000 JPEG (${(readFileSync(PHOTO).length / 1e6).toFixed(1)} MB): median ${median(times).toFixed(0)} ms, runs ${times.map((t) => t.toFixed(0)).join(', ')} -> ${shape.head}... ${(shape.length / 1e6).toFixed(2)} M chars; longest frame gap meanwhile: median ${median(gaps).toFixed(0)} ms`);

  const web = webProcess(app.appPid());
  const before = rssKb(web);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, rssKb(web))), 50);
  const t0 = Date.now();
  await app.execute(`
    const files = [];
    for (let i = 0; i < 10; i++) files.push(new File([window.__photo], 'photo' + i + '.jpg', { type: 'image/jpeg' }));
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(f);
    document.querySelector('[data-testid=app-shell]').dispatchEvent(
      new DragEvent('drop', { dataTransfer: dt, clientX: 600, clientY: 400, bubbles: true, cancelable: true }));`);
  await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 10'), 300000);
  const wall = Date.now() - t0;
  clearInterval(sampler);
  const alive = await app.execute('return document.readyState');
  console.log(
    `drop of ten 24 MP JPEGs: all placed after ${(wall / 1000).toFixed(1)} s; web process RSS ${(before / 1024).toFixed(0)} MB before, peak ${(peak / 1024).toFixed(0)} MB (+${((peak - before) / 1024).toFixed(0)} MB); page ${alive}`,
  );
} finally {
  await app.stop();
}
