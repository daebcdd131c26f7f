// Page work per frame of the mascot's eyes following the pointer, in the real
// app (WebKitGTK). Each frame: two pointer moves sent to the window (what a
// fast mouse gives), then the eyes' animation-frame step and the style and
// layout it causes, flushed at once so that their cost is counted here.
//
// Usage: scripts/with-display.sh node bench/mascot/run.mjs [--frames 600]
import { parseArgs } from 'node:util';
import { App } from '../../tests/e2e/harness.mjs';

const { values } = parseArgs({ options: { frames: { type: 'string', default: '600' } } });
const frames = Number(values.frames);

const app = await App.start();
try {
  await new Promise((r) => setTimeout(r, 500)); // the eyes have opened
  const result = await app.executeAsync(
    `const [frames, done] = arguments;
     const box = document.querySelector('[data-testid=mascot]').getBoundingClientRect();
     const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
     const moves = [], steps = [];
     let i = 0, frameStart = 0;
     const start = () => { frameStart = performance.now(); };
     const end = () => {
       document.body.getBoundingClientRect(); // flush the style change of the eyes
       steps.push(performance.now() - frameStart);
       if (i >= frames) {
         const sum = (a) => a.reduce((s, v) => s + v, 0);
         const sorted = moves.map((m, k) => m + (steps[k + 1] ?? 0)).slice(1, -1).sort((a, b) => a - b);
         const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
         done({ frames: sorted.length, meanMs: sum(sorted) / sorted.length, medianMs: q(0.5), p95Ms: q(0.95), maxMs: sorted[sorted.length - 1] });
         return;
       }
       // Next frame: ours first, then the eyes' step (requested by the moves), then ours.
       requestAnimationFrame(start);
       const t = performance.now();
       for (let k = 0; k < 2; k++) {
         const a = (i * 2 + k) / 15;
         window.dispatchEvent(new MouseEvent('mousemove', { clientX: cx + 420 * Math.cos(a), clientY: cy + 300 + 280 * Math.sin(a), bubbles: true }));
       }
       moves.push(performance.now() - t);
       i++;
       requestAnimationFrame(end);
     };
     requestAnimationFrame(start);
     requestAnimationFrame(end);`,
    [frames],
  );
  // The page's clock is coarse (1 ms here), so the per-frame figures above are
  // averages of quantised samples; the batches below time each part many times over.
  const batch = await app.execute(
    `const box = document.querySelector('[data-testid=mascot]').getBoundingClientRect();
     const eyes = document.querySelector('[data-testid=mascot-eyes]');
     const n = 5000;
     let t = performance.now();
     for (let k = 0; k < n; k++) window.dispatchEvent(new MouseEvent('mousemove', { clientX: box.left + (k % 800), clientY: box.top + 300 }));
     const perMove = (performance.now() - t) / n;
     t = performance.now();
     for (let k = 0; k < n; k++) {
       eyes.setAttribute('transform', 'translate(' + (k % 220 / 100).toFixed(2) + ' 0.50) rotate(' + (k % 33 / 10).toFixed(1) + ' 10 7.8)');
       document.body.getBoundingClientRect();
     }
     const perStep = (performance.now() - t) / n;
     return { perMoveMs: perMove, perStepWithStyleMs: perStep, frameOfTwoMovesMs: 2 * perMove + perStep };`,
  );
  console.log(JSON.stringify({ perFrame: result, batch }, null, 2));
} finally {
  await app.stop();
}
