// Opening the font menu in the real app with 400 families, each drawn in its
// own face. The app sees a fontconfig configuration of its own: 400 links to
// DejaVu faces, each renamed at scan time, so every entry is a separate family
// lookup in WebKit. Measures from the press on "Font family" to the second
// animation frame after all 400 entries are in the page.
// Run (after make host): scripts/with-display.sh node bench/fonts/popover.mjs
import { join } from 'node:path';
import { App, makeHome } from '../../tests/e2e/harness.mjs';
import { makeFontWorld } from '../../tests/e2e/fontWorld.mjs';

const FAMILIES = 400;
const RUNS = 6;
const files = ['DejaVuSans.ttf', 'DejaVuSerif.ttf', 'DejaVuSansMono.ttf', 'DejaVuSans-Bold.ttf'];

const home = makeHome();
const fonts = [];
for (let i = 0; i < FAMILIES; i += 1) fonts.push([`f${i}.ttf`, files[i % files.length], `Fixture Family ${String(i).padStart(3, '0')}`]);
const env = makeFontWorld(join(home.home, 'fontworld'), fonts);
const app = await App.start({ home, env });

const center = (selector) => app.waitFor(() => app.execute(
  `const e = document.querySelector(arguments[0]); if (!e) return null;
   const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`, [selector]));

try {
  await app.execute(`window.__nuvraStore.getState().addItem({ id: 'txt', kind: 'text', x: 300, y: 400, w: 240, h: 60, text: 'Font menu' });`);
  const item = await center('[data-item-id="txt"]');
  await app.click(item.x, item.y);
  const button = await center('[title="Font family"]');
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    await app.execute(`window.__fontPress = null;
      window.addEventListener('mousedown', () => { window.__fontPress = performance.now(); }, { capture: true, once: true });`);
    await app.click(button.x, button.y);
    const ms = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const wait = () => {
        if (document.querySelectorAll('.font-list button').length >= ${FAMILIES + 1}) {
          requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - window.__fontPress)));
        } else requestAnimationFrame(wait);
      };
      wait();`);
    const drawn = await app.execute(`const b = document.querySelectorAll('.font-list button')[400]; return b.textContent + ' / ' + getComputedStyle(b).fontFamily`);
    times.push(ms);
    console.log(`open ${run + 1}${run === 0 ? ' (asks the host)' : ' (cached list)'}: ${ms.toFixed(1)} ms  [last entry: ${drawn}]`);
    await app.click(button.x, button.y); // close
    await new Promise((r) => setTimeout(r, 300));
  }
  const warm = times.slice(1).sort((a, b) => a - b);
  console.log(`first open ${times[0].toFixed(1)} ms; later opens median ${warm[Math.floor(warm.length / 2)].toFixed(1)} ms, max ${warm.at(-1).toFixed(1)} ms`);
} finally {
  await app.stop();
}
