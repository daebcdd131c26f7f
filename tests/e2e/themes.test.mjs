// The two themes in the real app, compared with reference pictures of the
// same scene: a board with a node, a sticky note, a text item selected (its
// toolbar open), the timer's pop-over and a notice from a local notice service.
// The pictures are of the app's X window, taken by ImageMagick.
//
// To renew the references after an intended change of the look:
//   NUVRA_UPDATE_REFERENCE=1 scripts/with-display.sh node --test tests/e2e/themes.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, makeHome, xdotool } from './harness.mjs';
import { press } from './chromeHelpers.mjs';

const REFERENCE_DIR = join(ROOT, 'tests/e2e/reference');
const FIXTURE = readFileSync(join(ROOT, 'tests/fixtures/board/project-v1.json'), 'utf8');
const TEXT_ITEM = 'el-lx2k9g01-3-zz0p7';
// Colour distance under which two pixels count as equal, and the share of the
// picture that may differ (a blink of the mascot, antialiasing of text).
const FUZZ = '8%';
const MAX_DIFFERENT_SHARE = 0.01;

async function noticeService() {
  const doc = {
    ok: true,
    messages: [{ id: 'shot', title: 'Boards now export to video', body: 'Try it from the menu', kind: 'update', ctaUrl: 'https://nuvra.example/news' }],
  };
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify(doc));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    addr: `127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }),
  };
}

/** The app's window as a PNG file. */
function shootWindow(out) {
  const id = xdotool('search', '--onlyvisible', '--name', '^Nuvra$').split('\n')[0];
  execFileSync('import', ['-window', id, out]);
}

/** Pixels that differ by more than the fuzz, and the total. */
function comparePictures(a, b, diff) {
  const r = spawnSync('compare', ['-metric', 'AE', '-fuzz', FUZZ, a, b, diff], { encoding: 'utf8' });
  const different = Number.parseFloat(r.stderr);
  const size = execFileSync('identify', ['-format', '%w %h', a], { encoding: 'utf8' }).split(' ').map(Number);
  return { different, total: size[0] * size[1] };
}

async function scene(theme) {
  const service = await noticeService();
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, 'nuvra_board_v1.json'), FIXTURE);
  const app = await App.start({ home, env: { NUVRA_NOTICE_ADDR: service.addr } });
  try {
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length > 0'));
    if (theme === 'light') await press(app, 'Toggle theme');
    assert.equal(await app.execute('return document.body.classList.contains("theme-light")'), theme === 'light');
    await app.execute('window.__nuvraStore.getState().select([arguments[0]])', [TEXT_ITEM]);
    await app.waitFor(() => app.execute('return !!document.querySelector("[data-testid=remote-notice-bar]")'), 8000);
    await press(app, 'Moodboard Timer');
    // Park the pointer in a corner: the mascot looks there in every run.
    await app.mouse([{ x: 5, y: 890 }]);
    await new Promise((r) => setTimeout(r, 1200)); // transitions of 0.3-0.4 s and the eyes settle
    const out = join(home.home, `${theme}.png`);
    shootWindow(out);
    return { out, home };
  } finally {
    await app.stop({ keepHome: true });
    await service.close();
  }
}

for (const theme of ['dark', 'light']) {
  test(`the ${theme} theme looks as its reference`, async () => {
    const { out, home } = await scene(theme);
    try {
      const reference = join(REFERENCE_DIR, `${theme}.png`);
      if (process.env.NUVRA_UPDATE_REFERENCE || !existsSync(reference)) {
        assert.ok(process.env.NUVRA_UPDATE_REFERENCE, `${reference} is missing: renew the references`);
        mkdirSync(REFERENCE_DIR, { recursive: true });
        copyFileSync(out, reference);
        return;
      }
      const diff = join(home.home, `${theme}-diff.png`);
      const { different, total } = comparePictures(out, reference, diff);
      const keep = join(process.env.TMPDIR ?? '/tmp', `nuvra-theme-${theme}-${process.pid}`);
      assert.ok(
        different / total <= MAX_DIFFERENT_SHARE,
        `${different} of ${total} pixels differ (${theme}); pictures kept in ${keep}` +
          (mkdirSync(keep, { recursive: true }), copyFileSync(out, join(keep, 'actual.png')), copyFileSync(diff, join(keep, 'diff.png')), ''),
      );
    } finally {
      home.remove();
    }
  });
}

/** The colour of one pixel of the app's window, as [r, g, b]. */
function windowPixel(x, y, file) {
  shootWindow(file);
  const text = execFileSync('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)] %[fx:int(255*p{${x},${y}}.g)] %[fx:int(255*p{${x},${y}}.b)]`, 'info:'], {
    encoding: 'utf8',
  });
  return text.trim().split(' ').map(Number);
}

// The rule is the stylesheet's, for every element; a long panel stands in for
// the side panels (this machine has too few fonts for the font list to scroll).
test('a scroll bar stays hidden until the pointer is over its panel, then shows in the theme', async () => {
  const app = await App.start();
  try {
    const panel = { left: 100, top: 300, right: 300, bottom: 500 };
    await app.execute(`const p = document.createElement('div');
      p.className = 'nuvra-panel';
      p.setAttribute('style', 'position:fixed;left:100px;top:300px;width:200px;height:200px;overflow-y:auto;z-index:5000;background:#121218');
      p.innerHTML = '<div style="height:800px"></div>';
      document.getElementById('root').append(p);`);
    // The thumb sits in the 6 px bar at the panel's right edge, at the top.
    const at = { x: panel.right - 3, y: panel.top + 12 };
    await app.mouse([{ x: 5, y: 890 }]);
    await new Promise((r) => setTimeout(r, 500));
    const dir = app.home.home;
    const idle = windowPixel(at.x, at.y, join(dir, 'idle.png'));
    assert.deepEqual(idle, [18, 18, 24], 'no thumb while the pointer is elsewhere');
    await app.mouse([{ x: 200, y: 400 }]);
    await new Promise((r) => setTimeout(r, 600)); // the thumb's 0.25 s transition
    const hovered = windowPixel(at.x, at.y, join(dir, 'hover.png'));
    // White at 22 % over the panel: every channel rises by about 50.
    const rise = hovered.map((v, i) => v - idle[i]);
    assert.ok(rise.every((d) => d >= 30), `thumb idle ${idle}, hovered ${hovered}`);
  } finally {
    await app.stop();
  }
});
