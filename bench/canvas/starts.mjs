// The pictures of the canvas benchmark's board seen whole (zoom 0.06, the
// far-away canvas) on three starts of the app with the same data folders:
// the time from placing the camera until the canvas waits for no picture.
// The first start makes the small copies; later starts read the kept ones.
//
// Usage: scripts/with-display.sh node bench/canvas/starts.mjs
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome } from '../../tests/e2e/harness.mjs';
import { ensureFixture, CELL, COLUMNS } from './fixture.mjs';
const file = await ensureFixture();
const home = makeHome();
mkdirSync(home.dataDir, { recursive: true });
copyFileSync(file, join(home.dataDir, 'nuvra_board_v1.json'));
for (const run of ['first start', 'second start', 'third start']) {
  const app = await App.start({ home });
  try {
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === 5000'), 60000);
    await app.execute(`window.__far = null; const done = (v) => { window.__far = v; };
      const M = ${(COLUMNS * CELL) / 2}; const z = 0.06; const s = window.__nuvraStore;
      s.setState({ zoom: z, targetZoom: z, panX: innerWidth / 2 - M * z, panY: innerHeight / 2 - M * z, targetPanX: innerWidth / 2 - M * z, targetPanY: innerHeight / 2 - M * z });
      const t0 = performance.now();
      const poll = () => { const c = document.querySelector('[data-testid="far-canvas"]'); if (c && c.dataset.pendingPictures === '0') done(performance.now() - t0); else if (performance.now() - t0 > 60000) done('timeout, pending ' + (c && c.dataset.pendingPictures)); else setTimeout(poll, 20); };
      poll();`);
    const ms = await app.waitFor(() => app.execute('return window.__far'), 70000);
    console.log(run, typeof ms === 'number' ? `${ms.toFixed(0)} ms` : ms);
  } finally { await app.stop({ keepHome: true }); }
}
home.remove();
