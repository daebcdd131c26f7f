// The companion server of the real app under hostile local traffic: clients
// that trickle their heads, malformed and oversized requests, and a flood of
// idle connections, all at once. Meanwhile it measures what a user needs:
// a status request still answered within a second, and board saves that
// still land in the board file. All traffic goes to 127.0.0.1; every attack
// is bounded in connections and time and stops by itself.
//
//   scripts/with-display.sh node bench/companion/reliability.mjs
//   DURATION=20 FLOOD=3000 SLOW=100 scripts/with-display.sh node bench/companion/reliability.mjs
//
// Prints one JSON object with the figures (and a short table on stderr).
import net from 'node:net';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY } from '../../tests/e2e/harness.mjs';

const DURATION = Number(process.env.DURATION ?? 20) * 1000;
const FLOOD = Number(process.env.FLOOD ?? 3000);        // idle connections held open at once
const MAX_CONNECTS = Number(process.env.MAX_CONNECTS ?? 300000); // flood connections opened in all
const SLOW = Number(process.env.SLOW ?? 100);           // clients sending one head byte every 2 s
const MALFORMED_PER_S = Number(process.env.MALFORMED_PER_S ?? 50);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.now();

function freePort() {
  return new Promise((res) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function pct(list, p) {
  if (!list.length) return null;
  const s = [...list].sort((a, b) => a - b);
  return Math.round(s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] * 10) / 10;
}

// One raw exchange: sends BYTES, resolves with what came back before the
// server closed or LIMIT ms passed.
function exchange(port, bytes, limit = 1000) {
  return new Promise((resolve) => {
    const start = now();
    const sock = net.connect({ host: '127.0.0.1', port });
    let got = '';
    let done = false;
    const finish = (error) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sock.destroy();
      resolve({ got, error, ms: now() - start });
    };
    const timer = setTimeout(() => finish('timeout'), limit);
    sock.on('connect', () => sock.write(bytes));
    sock.on('data', (d) => {
      got += d.toString('latin1');
      // A whole reply with its Content-Length is enough for a status probe.
      const head = got.indexOf('\r\n\r\n');
      const len = /content-length: (\d+)/i.exec(got);
      if (head >= 0 && len && got.length >= head + 4 + Number(len[1])) finish();
    });
    sock.on('error', (e) => finish(e.code));
    sock.on('close', () => finish(got ? undefined : 'closed'));
  });
}

// The app's own process (started by WebKitWebDriver), found by its binary and HOME.
function appPid(home) {
  const binary = realpathSync(BINARY);
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) return Number(pid);
    } catch {}
  }
  return null;
}
const fdCount = (pid) => readdirSync(`/proc/${pid}/fd`).length;
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function main() {
  const port = await freePort();
  const host = `127.0.0.1:${port}`;
  const status = `GET /api/status HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`;
  const app = await App.start({ env: { NUVRA_COMPANION_ADDR: host } });
  const figures = { duration_s: DURATION / 1000, flood_target: FLOOD, slow_clients: SLOW };
  try {
    await app.waitFor(async () => !(await exchange(port, status)).error);
    const pid = appPid(app.home.home);
    const boardFile = join(app.home.dataDir, 'nuvra_board_v1.json');

    // Quiet figures first.
    const quiet = [];
    for (let i = 0; i < 50; i++) quiet.push((await exchange(port, status)).ms);
    figures.quiet_status_ms = { p50: pct(quiet, 50), p99: pct(quiet, 99) };
    figures.fds_before = pid ? fdCount(pid) : null;
    figures.rss_mb_before = pid ? Math.round(rssMb(pid)) : null;

    // The attacks run in a process of their own, as a hostile local program would.
    const attacker = spawn(process.execPath, [import.meta.filename, '--attack', String(port)], {
      env: process.env,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let attackOut = '';
    attacker.stdout.on('data', (d) => (attackOut += d));
    const attackDone = new Promise((r) => attacker.on('close', r));
    const end = now() + DURATION;
    const running = () => now() < end;
    const tasks = [];
    const stats = { peak_fds: 0, peak_rss_mb: 0 };

    // The user's view: a status request every 100 ms, a board change every second.
    const probes = [];
    let probeFailures = 0;
    const probeFailureKinds = {};
    tasks.push((async () => {
      await sleep(1000); // let the attacks build up first
      while (running()) {
        const r = await exchange(port, status, 1000);
        if (!r.error && r.got.startsWith('HTTP/1.1 200')) probes.push(r.ms);
        else {
          probeFailures++;
          const kind = r.error ?? r.got.slice(0, 12);
          probeFailureKinds[kind] = (probeFailureKinds[kind] ?? 0) + 1;
        }
        await sleep(100);
      }
    })());
    const saves = [];
    let saveFailures = 0;
    tasks.push((async () => {
      for (let i = 0; running(); i++) {
        const id = `el-bench-${i}`;
        const t0 = now();
        await app.execute(`window.__nuvraStore.getState().addItem({ id: '${id}', kind: 'sticky', x: ${i * 10}, y: 0,
          w: 200, h: 160, text: 'saved during the attack', color: '#fde68a' })`);
        let landed = false;
        while (now() - t0 < 10000) {
          if (existsSync(boardFile) && readFileSync(boardFile, 'utf8').includes(id)) {
            landed = true;
            break;
          }
          await sleep(25);
        }
        if (landed) saves.push(now() - t0);
        else saveFailures++;
        await sleep(Math.max(0, 1000 - (now() - t0)));
      }
    })());
    // The app's descriptors and memory while it goes on.
    tasks.push((async () => {
      while (running() && pid) {
        stats.peak_fds = Math.max(stats.peak_fds, fdCount(pid));
        stats.peak_rss_mb = Math.max(stats.peak_rss_mb, Math.round(rssMb(pid)));
        await sleep(200);
      }
    })());

    await Promise.all(tasks);
    await attackDone;
    figures.attack = JSON.parse(attackOut);
    figures.status_during_attack = {
      probes: probes.length + probeFailures,
      answered_within_1s: probes.length,
      failed: probeFailures,
      failures: probeFailureKinds,
      p50_ms: pct(probes, 50),
      p99_ms: pct(probes, 99),
      max_ms: pct(probes, 100),
    };
    figures.saves_during_attack = {
      changes: saves.length + saveFailures,
      landed: saves.length,
      lost: saveFailures,
      p50_ms: pct(saves, 50),
      max_ms: pct(saves, 100),
    };
    figures.app = { peak_fds: stats.peak_fds, peak_rss_mb: stats.peak_rss_mb, fds_after: pid ? fdCount(pid) : null };
    const after = await exchange(port, status, 1000);
    figures.status_after = after.error ?? /^HTTP\/1\.1 (\d+)/.exec(after.got)?.[1];
  } finally {
    await app.stop();
  }
  console.log(JSON.stringify(figures, null, 2));
}

// The hostile program: runs every attack for DURATION against PORT, then
// prints what the server did to it.
async function attack(port) {
  const host = `127.0.0.1:${port}`;
  const began = now();
  const end = began + DURATION;
  const running = () => now() < end;
  const tasks = [];
  const stats = { connects: 0, flood_closed_by_server: 0, slow_ended_by_server: 0, malformed: {} };

  // 1. A flood of idle connections, reopened when the server ends them.
  const open = new Set();
  const floodOne = () => {
    if (!running()) return;
    if (stats.connects >= MAX_CONNECTS) {
      stats.flood_stopped_at_s ??= Math.round((now() - began) / 100) / 10;
      return;
    }
    stats.connects++;
    const s = net.connect({ host: '127.0.0.1', port });
    open.add(s);
    s.on('error', () => {});
    s.on('close', () => {
      open.delete(s);
      if (!running()) return;
      stats.flood_closed_by_server++;
      setTimeout(floodOne, 100);
    });
  };
  tasks.push((async () => {
    for (let i = 0; i < FLOOD && running(); i++) {
      floodOne();
      if (i % 100 === 99) await sleep(10);
    }
  })());

  // 2. Clients that send one byte of their head every 2 s.
  const slowOne = () => {
    if (!running()) return;
    const s = net.connect({ host: '127.0.0.1', port });
    let timer;
    s.on('connect', () => {
      s.write(`GET /api/status HTTP/1.1\r\nHost: ${host}\r\nX-Slow: `);
      timer = setInterval(() => s.write('a'), 2000);
    });
    s.on('error', () => {});
    s.on('close', () => {
      clearInterval(timer);
      if (running()) {
        stats.slow_ended_by_server++;
        setTimeout(slowOne, 100);
      }
    });
    open.add(s);
  };
  for (let i = 0; i < SLOW; i++) slowOne();

  // 3. Malformed and oversized requests, each on its own connection.
  const bad = {
    garbage: () => 'GARBAGE\r\n\r\n',
    many_headers: () => `GET /api/status HTTP/1.1\r\nHost: ${host}\r\n` + 'X-H: v\r\n'.repeat(5000) + '\r\n',
    long_header: () => `GET /api/status HTTP/1.1\r\nHost: ${host}\r\nX-L: ${'a'.repeat(40000)}\r\n\r\n`,
    declared_huge: () => `POST /api/cli HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 1000000000\r\n\r\n{"a":`,
    bad_chunks: () => `POST /api/cli HTTP/1.1\r\nHost: ${host}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n`,
    nul_in_head: () => `GET /api/status HTTP/1.1\r\nHost: ${host}\0\r\n\r\n`,
    deep_json: () => {
      const body = '['.repeat(100000);
      return `POST /api/text HTTP/1.1\r\nHost: ${host}\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
    },
  };
  tasks.push((async () => {
    const kinds = Object.keys(bad);
    for (let i = 0; running(); i++) {
      const kind = kinds[i % kinds.length];
      exchange(port, bad[kind](), 3000).then((r) => {
        const code = /^HTTP\/1\.1 (\d+)/.exec(r.got)?.[1] ?? r.error ?? 'none';
        const k = (stats.malformed[kind] ??= {});
        k[code] = (k[code] ?? 0) + 1;
      });
      await sleep(1000 / MALFORMED_PER_S);
    }
  })());

  await Promise.all(tasks);
  for (const s of open) s.destroy();
  await sleep(3100); // the last malformed requests get their answers
  console.log(JSON.stringify({
    flood_connects: stats.connects,
    flood_stopped_at_s: stats.flood_stopped_at_s ?? null, // the bound on connections was reached

    flood_closed_by_server: stats.flood_closed_by_server,
    slow_ended_by_server: stats.slow_ended_by_server,
    malformed_replies: stats.malformed,
  }));
}

if (process.argv[2] === '--attack') await attack(Number(process.argv[3]));
else await main();
