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
    if (theme === 'light') await app.execute('window.__nuvraStore.getState().toggleTheme()');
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
