// One running app per data folder: a second start on the same folder brings
// the first window to the front and ends, and the first keeps its board.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, ROOT, makeHome, xdotool } from './harness.mjs';

const FIXTURE = readFileSync(join(ROOT, 'tests/fixtures/board/project-v1.json'), 'utf8');

/** The app's visible top-level windows (ids), by the process id GTK records on them. */
function visibleWindows(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Starts the program as a user would (no driver) and waits for it to end. */
function startPlain(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(BINARY, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.stdout.resume();
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second start did not end: ${stderr}`));
    }, 15000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}

test('a second start on the same data folder presents the first window and ends', async () => {
  const home = makeHome();
  const app = await App.start({ home });
  try {
    assert.equal((await app.invoke('save_board_state', { jsonContent: FIXTURE })).ok, true);
    const pid = app.appPid();
    const [win] = await app.waitFor(() => visibleWindows(pid).length > 0 && visibleWindows(pid));
    // Out of sight, as behind other windows or minimised: only a present brings it back.
    xdotool('windowunmap', win);
    await app.waitFor(() => !visibleWindows(pid).includes(win));

    const second = await startPlain(home.env);
    assert.equal(second.code, 0, second.stderr);
    assert.match(second.stderr, /Nuvra is already running on the data folder .*app\.nuvra\.desktop; its window was brought to the front\./);

    await app.waitFor(() => visibleWindows(pid).includes(win), 5000);
    assert.equal(xdotool('getwindowfocus'), win, 'the presented window has the input focus');
    const loaded = await app.invoke('load_board_state', {});
    assert.deepEqual(loaded, { ok: true, value: { content: FIXTURE, isRecovered: false, revision: 0 } });
    assert.equal(app.appPid(), pid, 'the first app is still the one running');
  } finally {
    await app.stop();
  }
});

test('apps on different data folders run side by side', async () => {
  const a = await App.start();
  try {
    const b = await App.start();
    try {
      assert.equal((await a.invoke('save_board_state', { jsonContent: FIXTURE })).ok, true);
      assert.deepEqual(await b.invoke('load_board_state', {}), { ok: true, value: null });
    } finally {
      await b.stop();
    }
  } finally {
    await a.stop();
  }
});
