// Pictures and text reaching the board in the real app the way a user brings
// them: the X clipboard filled by another program and Ctrl+V, files copied in
// a file manager, and the native file chooser (opened by the dock or the I
// key) answered with xdotool. Stored pictures are decoded again with
// ImageMagick, independently of the page.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, KEY, fillClipboard, makeHome, xdotool } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A home whose Pictures folder is known to the host's import check. */
function homeWithPictures() {
  const home = makeHome();
  const pictures = join(home.home, 'Pictures');
  mkdirSync(pictures, { recursive: true });
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_PICTURES_DIR="$HOME/Pictures"\n');
  return { home, pictures };
}

function magick(...args) {
  execFileSync('convert', args);
}

/** Format, size and channels of a data URL's picture, as ImageMagick reads it. */
function identifyDataUrl(dir, src, name = 'stored') {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(src);
  assert.ok(m, `not a base64 data URL: ${src.slice(0, 40)}`);
  const file = join(dir, `${name}.bin`);
  writeFileSync(file, Buffer.from(m[2], 'base64'));
  const [format, w, h, alpha] = execFileSync('identify', ['-format', '%m %w %h %A', file]).toString().trim().split(' ');
  return { mime: m[1], format, w: Number(w), h: Number(h), alpha: alpha !== 'Undefined' && alpha !== 'False' };
}

const toastSeen = (app, text) =>
  app.waitFor(() => app.execute('return document.querySelector("[role=status]")?.textContent === arguments[0]', [text]), 15000);
const items = (app) => app.execute('return window.__nuvraStore.getState().items');

describe('in the real app', () => {
  let app;
  let pictures;
  let work;

  before(async () => {
    const made = homeWithPictures();
    pictures = made.pictures;
    work = join(made.home.home, 'work');
    mkdirSync(work);
    magick('-size', '300x200', 'xc:rgba(255,0,0,0.5)', '-fill', 'blue', '-draw', 'rectangle 0,0 150,100', join(work, 'seethrough.png'));
    magick('-size', '640x480', 'xc:orange', join(pictures, 'copied.jpg'));
    copyFileSync(join(pictures, 'copied.jpg'), join(work, 'outside.jpg'));
    app = await App.start({ home: made.home });
  });
  after(async () => {
    await app?.stop();
  });

  /** An empty board and no notice left over from the test before. */
  const reset = async () => {
    await app.execute('window.__nuvraStore.setState({ items: [] }); document.activeElement?.blur?.();');
    await app.waitFor(() => app.execute('return !document.querySelector("[role=status]")'), 5000);
  };

  async function pasteFromClipboard(path, mime) {
    const owner = fillClipboard(path, mime);
    try {
      await sleep(300);
      await app.keys([KEY.ctrl, 'v']);
      await sleep(300);
    } finally {
      // xclip serves the selection until it is killed; the page has read it by now or will not.
      setTimeout(() => owner.kill(), 5000).unref();
    }
  }

  test('a picture copied in another program is pasted as a WebP that keeps its transparency', async () => {
    await reset();
    await pasteFromClipboard(join(work, 'seethrough.png'), 'image/png');
    await toastSeen(app, 'Image pasted from clipboard');
    const [item] = await items(app);
    assert.equal(item.kind, 'image');
    assert.deepEqual([item.w, item.h], [300, 200]);
    assert.deepEqual(identifyDataUrl(work, item.src), { mime: 'image/webp', format: 'WEBP', w: 300, h: 200, alpha: true });
  });

  test('files copied in a file manager are imported from their paths; a file outside the user\'s folders is refused', async () => {
    await reset();
    const list = join(work, 'copied.uri');
    writeFileSync(list, `file://${join(pictures, 'copied.jpg')}\r\n`);
    await pasteFromClipboard(list, 'text/uri-list');
    await toastSeen(app, 'Image pasted from clipboard');
    const [item] = await items(app);
    assert.deepEqual(identifyDataUrl(work, item.src), { mime: 'image/webp', format: 'WEBP', w: 640, h: 480, alpha: false });

    await reset();
    writeFileSync(list, `file://${join(work, 'outside.jpg')}\r\n`);
    await pasteFromClipboard(list, 'text/uri-list');
    await toastSeen(app, 'No image could be pasted from the clipboard');
    assert.deepEqual(await items(app), []);
  });

  test('a file dropped from a file manager (a uri-list without files) is imported and placed under the drop', async () => {
    await reset();
    await app.execute(`
      const dt = new DataTransfer();
      dt.setData('text/uri-list', arguments[0]);
      document.querySelector('[data-testid=app-shell]').dispatchEvent(
        new DragEvent('drop', { dataTransfer: dt, clientX: 500, clientY: 400, bubbles: true, cancelable: true }));`,
      [`file://${join(pictures, 'copied.jpg')}`]);
    await app.waitFor(async () => (await items(app)).length === 1);
    const [item] = await items(app);
    const { zoom, panX, panY } = await app.execute('return window.__nuvraStore.getState()');
    assert.deepEqual([item.x, item.y], [Math.round((500 - panX) / zoom - 320), Math.round((400 - panY) / zoom - 240)]);
    assert.match(item.src, /^data:image\/webp;base64,/);
  });

  test('pasted text takes the theme\'s text colour', async () => {
    const text = join(work, 'words.txt');
    writeFileSync(text, '  hello from another program ');
    for (const [theme, colour] of [['light', '#18181b'], ['dark', '#e4e4e7']]) {
      await reset();
      if ((await app.execute('return window.__nuvraStore.getState().theme')) !== theme) {
        // The top bar's theme switch.
        const [x, y] = await app.execute(
          'const b = document.querySelector(\'button[aria-label="Toggle theme"]\').getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2];',
        );
        await app.click(x, y);
        await app.waitFor(() => app.execute('return window.__nuvraStore.getState().theme === arguments[0]', [theme]));
      }
      await pasteFromClipboard(text, 'UTF8_STRING');
      await app.waitFor(async () => (await items(app)).length === 1);
      const [item] = await items(app);
      assert.deepEqual([item.kind, item.text, item.color], ['text', 'hello from another program', colour]);
    }
  });

  test('the page policy lets the WebP encoder run and still refuses eval', async () => {
    assert.equal(await app.execute('try { eval("1"); return "ran"; } catch (e) { return e.name; }'), 'EvalError');
  });
});

describe('the native file chooser', () => {
  // Under WebDriver the engine answers file choosers itself, so these run
  // the app without it and act only through the X display; the results are
  // read from the board file the app saves, or from a later automated start.

  /** Centres of the buttons named `labels`, measured in an automated run of the same window (`open` pressed first). */
  async function buttonCentres(home, labels, open) {
    const probe = await App.start({ home });
    try {
      const centre = (label) =>
        probe.execute(
          'const b = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];',
          [label],
        );
      const at = {};
      for (const label of labels) {
        if (label === open?.after) {
          const [x, y] = await centre(open.press);
          await probe.click(x, y);
          await probe.waitFor(() => probe.execute('return !!document.querySelector(arguments[0])', [label]));
        }
        at[label] = await centre(label);
      }
      return at;
    } finally {
      await probe.stop({ keepHome: true });
    }
  }

  /** Starts the app without automation; answers {main window, stop}. */
  async function startPlain(home) {
    const child = spawn(BINARY, [], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
    const main = xdotool('search', '--sync', '--onlyvisible', '--name', '^Nuvra$').split('\n')[0];
    await sleep(2500);
    return {
      main,
      stop: async () => {
        child.kill('SIGTERM');
        await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      },
    };
  }

  /** Clicks at `at` in the window and answers the file chooser that opens with `path`. */
  function chooseFile(main, at, path) {
    return answerChooser(() => xdotool('mousemove', '--window', main, at[0], at[1], 'click', 1), path);
  }

  /** Runs `open` (the user's gesture) and answers the file chooser that opens with `path`. */
  async function answerChooser(open, path) {
    const before = new Set(xdotool('search', '--onlyvisible', '--name', '.').split('\n'));
    let dialog;
    // A gesture that came before the page was ready is given again.
    for (let attempt = 0; attempt < 3 && !dialog; attempt++) {
      open();
      for (let i = 0; i < 80 && !dialog; i++) {
        await sleep(100);
        dialog = xdotool('search', '--onlyvisible', '--name', '.')
          .split('\n')
          .find((w) => !before.has(w) && /Geometry: \d{3,}x\d{3,}/.test(xdotool('getwindowgeometry', w)));
      }
    }
    assert.ok(dialog, 'the file chooser did not open');
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', '--clearmodifiers', 'ctrl+l');
    await sleep(300);
    xdotool('type', '--delay', '10', path);
    await sleep(300);
    xdotool('key', 'Return');
  }

  /** The first picture of the board file the app saved, within a minute. */
  async function savedPicture(home) {
    const boardFile = join(home.env.XDG_DATA_HOME, 'app.nuvra.desktop', 'nuvra_board_v1.json');
    for (let i = 0; i < 600; i++) {
      await sleep(100);
      if (!existsSync(boardFile)) continue;
      try {
        const image = JSON.parse(readFileSync(boardFile, 'utf8')).items.find((it) => it.kind === 'image');
        if (image) return image;
      } catch {
        // Caught between writes.
      }
    }
    return null;
  }

  test('the I key opens the chooser, and the picture chosen there lands on the board', async () => {
    const { home, pictures } = homeWithPictures();
    const photo = join(pictures, 'keyed.png');
    magick('-size', '640x480', 'xc:teal', '-fill', 'yellow', '-draw', 'rectangle 0,0 320,240', photo);
    const app = await startPlain(home);
    try {
      await answerChooser(() => {
        // A click on the empty board gives it the keyboard, then I as a user types it.
        xdotool('mousemove', '--window', app.main, 200, 450, 'click', 1);
        xdotool('key', '--clearmodifiers', 'i');
      }, photo);
      const image = await savedPicture(home);
      assert.ok(image, 'no picture was saved to the board');
      assert.deepEqual([image.w, image.h], [640, 480]);
      const stored = identifyDataUrl(home.home, image.src);
      assert.deepEqual([stored.w, stored.h], [640, 480]);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('a picture chosen with the dock\'s image button lands as a bounded WebP', async () => {
    const { home, pictures } = homeWithPictures();
    const photo = join(pictures, 'photo.jpg');
    magick('-size', '6000x4000', 'xc:orange', '-fill', 'navy', '-draw', 'rectangle 0,0 3000,2000', '-quality', '90', photo);
    const at = await buttonCentres(home, ['button[aria-label="Upload image"]']);
    const app = await startPlain(home);
    try {
      await chooseFile(app.main, at['button[aria-label="Upload image"]'], photo);
      const image = await savedPicture(home);
      assert.ok(image, 'no picture was saved to the board');
      assert.deepEqual([image.w, image.h], [2560, 1707]);
      assert.deepEqual(identifyDataUrl(home.home, image.src), { mime: 'image/webp', format: 'WEBP', w: 2560, h: 1707, alpha: false });
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('a picture chosen with the queue panel\'s picker is queued and still there after a restart', async () => {
    const { home, pictures } = homeWithPictures();
    const photo = join(pictures, 'queued.png');
    magick('-size', '3000x1000', 'xc:rgba(0,128,0,0.5)', photo);
    const queue = 'button[aria-label=Queue]';
    const add = 'button[title="Add image file to queue"]';
    const at = await buttonCentres(home, [queue, add], { press: queue, after: add });
    const plain = await startPlain(home);
    try {
      xdotool('mousemove', '--window', plain.main, at[queue][0], at[queue][1], 'click', 1);
      await sleep(500);
      await chooseFile(plain.main, at[add], photo);
      await sleep(3000);
    } finally {
      await plain.stop();
    }
    const app = await App.start({ home });
    try {
      await app.click(...at[queue]);
      const thumbs = 'aside[aria-label="Queue panel"] button[title="Click to add to board"] img';
      await app.waitFor(() => app.execute('return document.querySelectorAll(arguments[0]).length === 1', [thumbs]));
      const src = await app.execute('return document.querySelector(arguments[0]).getAttribute("src")', [thumbs]);
      assert.deepEqual(identifyDataUrl(home.home, src), { mime: 'image/webp', format: 'WEBP', w: 2560, h: 853, alpha: true });
      const [x, y] = await app.execute(
        'const b = document.querySelector(arguments[0]).getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2];',
        [thumbs],
      );
      await app.click(x, y);
      await toastSeen(app, 'Added image from queue');
      const [item] = await items(app);
      assert.deepEqual([item.kind, item.w, item.h, item.src === src], ['image', 2560, 853, true]);
    } finally {
      await app.stop();
    }
  });
});
