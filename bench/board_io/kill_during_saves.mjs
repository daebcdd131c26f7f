// kill -9 at random moments during a stream of saves.
//
// Each round starts a process on the same data folder, checks what the
// previous kill left (the start's load answers the board file as it was, and
// the temporary and staging files of the interrupted save are gone), then
// sends saves back to back and kills the process after a random delay. After
// every kill the board file and backup 1 must parse, the board file must be
// the last acknowledged document or the one in flight, and backup 1 must be
// the document the board file replaced.
//
// Two kinds of process: the real app, driven through the page's bridge by the
// end-to-end harness (default), and with --direct the board storage code
// alone (build/bench/board_io/nuvra_board_save_stream), whose saves follow one
// another without the round trip through the page, so that many more kills
// land inside a save.
//
//   scripts/with-display.sh node bench/board_io/kill_during_saves.mjs [--kills 200] [--seed 1] [--max-delay-ms 1500]
//   node bench/board_io/kill_during_saves.mjs --direct [--kills 200] [--seed 1] [--max-delay-ms 300]
//
// Prints one line per 20 rounds and a summary; exits 1 when any check failed.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'node:net';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { App, ROOT, makeHome } from '../../tests/e2e/harness.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};
const DIRECT = process.argv.includes('--direct');
const KILLS = arg('kills', 200);
const MAX_DELAY_MS = arg('max-delay-ms', DIRECT ? 300 : 1500);
let seed = arg('seed', 1) >>> 0;
const random = () => {
  // xorshift32: the same kill moments for the same seed
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return (seed >>> 0) / 4294967296;
};

const BOARD = 'nuvra_board_v1.json';
const BACKUP1 = 'nuvra_board_v1.bak.1';

/** Document number K: a valid project file of 0.2 to 2 MB, so a torn write shows. */
function doc(k) {
  const pad = 200_000 + ((k * 7919) % 1_800_000);
  return JSON.stringify({
    schemaVersion: '1.0.0',
    id: 'nuvra-board-current',
    title: `save ${k}`,
    theme: 'dark',
    createdAt: 1718000000000,
    updatedAt: 1718000000000 + k,
    items: [{ id: `n${k}`, type: 'note', x: 0, y: 0, w: 10, h: 10, src: `data:image/png;base64,${'A'.repeat(pad)}` }],
    connections: [],
  });
}

/** The number of the document TEXT is, or null when it is none of ours (or not whole). */
function numberOf(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  const m = /^save (\d+)$/.exec(parsed?.title ?? '');
  if (!m) return null;
  const k = Number(m[1]);
  return doc(k) === text ? k : null;
}

async function freeAddr() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return `127.0.0.1:${port}`;
}

/** The real app under the harness: load and save through the page's bridge. */
async function startApp(home, env) {
  const app = await App.start({ home, env });
  const pid = app.appPid();
  return {
    pid,
    load: async () => {
      const r = await app.invoke('load_board_state', {});
      return r.ok ? { ok: true, content: r.value?.content ?? null, isRecovered: !!r.value?.isRecovered } : r;
    },
    save: (text) => app.invoke('save_board_state', { jsonContent: text }),
    reap: async () => {
      app.driver.kill('SIGKILL');
      await new Promise((r) => (app.driver.exitCode !== null || app.driver.signalCode !== null ? r() : app.driver.once('exit', r)));
    },
  };
}

/** The storage code alone in a child process: one document per line in, one answer per line out. */
async function startDirect(home) {
  const child = spawn(join(ROOT, 'build/bench/board_io/nuvra_board_save_stream'), [home.dataDir], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  child.stdin.on('error', () => {}); // the kill closes the pipe under a write
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  // Log records (a removed leftover, a recovery) share the output: skip them.
  lines.on('line', (l) => /^(loaded|load-failed|ack|failed)\b/.test(l) && waiting.shift()?.resolve(l));
  const ended = new Promise((r) => child.once('exit', r));
  ended.then(() => waiting.splice(0).forEach((w) => w.reject(new Error('ended'))));
  const nextLine = () => new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  const first = await nextLine();
  return {
    pid: child.pid,
    load: async () => {
      if (first.startsWith('load-failed ')) return { ok: false, error: first.slice(12) };
      const content = first.slice('loaded '.length);
      return { ok: true, content: content === 'null' ? null : content, isRecovered: false };
    },
    save: async (text) => {
      const answer = nextLine();
      child.stdin.write(text + '\n');
      const l = await answer;
      return l === 'ack' ? { ok: true } : { ok: false, error: l };
    },
    reap: () => ended,
  };
}

const home = makeHome();
const env = { NUVRA_COMPANION_ADDR: await freeAddr() };
const predecessor = new Map(); // document number -> the number on disk before it (0: no file)
let onDisk = 0; // the document the board file holds, as last checked
let next = 1;
const failures = [];
const stats = { rounds: 0, saves: 0, boardWasInFlight: 0, boardWasLastAcked: 0, leftoversAfterKill: 0, leftoversAfterStart: 0 };
const started = Date.now();

function fail(round, what) {
  what = what.length > 300 ? `${what.slice(0, 300)}...` : what;
  failures.push(`round ${round}: ${what}`);
  console.log(`FAIL round ${round}: ${what}`);
}

const alive = (pid) => {
  try {
    return !/\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
};
const leftovers = () => (existsSync(home.dataDir) ? readdirSync(home.dataDir).filter((n) => /\.tmp\.\d+$/.test(n)) : []);

try {
  for (let round = 1; round <= KILLS; round++) {
    const proc = DIRECT ? await startDirect(home) : await startApp(home, env);

    // What the last kill left, as the next start sees it.
    const loaded = await proc.load();
    if (!loaded.ok) fail(round, `load after restart failed: ${loaded.error}`);
    else if (onDisk === 0 ? loaded.content !== null : numberOf(loaded.content) !== onDisk || loaded.isRecovered)
      fail(round, `load after restart did not answer document ${onDisk}`);
    const stale = leftovers();
    if (stale.length) {
      stats.leftoversAfterStart++;
      fail(round, `leftovers after the start's load: ${stale.join(', ')}`);
    }

    // Saves back to back; the kill lands after a random delay.
    const pid = proc.pid;
    const acked = [];
    let inFlight = null;
    let killed = false;
    const delay = 50 + random() * MAX_DELAY_MS;
    const killer = new Promise((r) =>
      setTimeout(() => {
        killed = true;
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
        r();
      }, delay),
    );
    while (!killed) {
      const k = next++;
      predecessor.set(k, acked.length ? acked.at(-1) : onDisk);
      inFlight = k;
      let r;
      try {
        r = await proc.save(doc(k));
      } catch {
        break; // the app died under the call
      }
      if (!r.ok) {
        if (!killed) fail(round, `save ${k} failed: ${r.error}`);
        break;
      }
      acked.push(k);
      inFlight = null;
      stats.saves++;
    }
    await killer;
    while (alive(pid)) await new Promise((r) => setTimeout(r, 20));
    await proc.reap();

    // What the kill left on disk.
    const lastAcked = acked.length ? acked.at(-1) : onDisk;
    const boardPath = join(home.dataDir, BOARD);
    const board = existsSync(boardPath) ? numberOf(readFileSync(boardPath, 'utf8')) : 0;
    if (board === null) fail(round, 'the board file is not a whole document of the stream');
    else if (board !== lastAcked && board !== inFlight)
      fail(round, `the board file holds ${board}; last acknowledged ${lastAcked}, in flight ${inFlight}`);
    else {
      if (board === inFlight && board !== lastAcked) stats.boardWasInFlight++;
      else stats.boardWasLastAcked++;
      const backupPath = join(home.dataDir, BACKUP1);
      const want = predecessor.get(board) ?? 0;
      if (want !== 0) {
        const backup = existsSync(backupPath) ? numberOf(readFileSync(backupPath, 'utf8')) : null;
        if (backup !== want) fail(round, `backup 1 holds ${backup}; the board file ${board} replaced ${want}`);
      }
      onDisk = board;
    }
    if (leftovers().length) stats.leftoversAfterKill++;
    stats.rounds++;
    if (round % 20 === 0) console.log(`${round} kills, ${stats.saves} acknowledged saves, ${failures.length} failures, ${((Date.now() - started) / 1000).toFixed(0)} s`);
  }
} finally {
  home.remove();
}

console.log(JSON.stringify({ ...stats, failures: failures.length, seconds: Math.round((Date.now() - started) / 1000) }));
process.exit(failures.length ? 1 : 0);
