// Start-up benchmark: time from exec to the page's first paint, and the total
// proportional memory (PSS) of the app's processes with an empty board.
// Usage: node bench/startup/startup.mjs [runs]   (needs a display; see run.sh)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const ROOT = resolve(import.meta.dirname, '../..');
const BINARY = process.env.NUVRA_BINARY ?? join(ROOT, 'build', 'nuvra');
const RUNS = Number(process.argv[2] ?? 7);
const SETTLE_MS = 2000;

function descendants(pid) {
  let out = [];
  try {
    const kids = execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number);
    for (const k of kids) out = out.concat([k], descendants(k));
  } catch {
    // no children
  }
  return out;
}

function pssKb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

async function once() {
  const home = mkdtempSync(join(tmpdir(), 'nuvra-bench-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    NUVRA_BENCH_STARTUP: '1',
  };
  const started = performance.timeOrigin + performance.now();
  const child = spawn(BINARY, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const paintedAt = await new Promise((res, rej) => {
    let buf = '';
    const timer = setTimeout(() => rej(new Error('no first paint within 20 s')), 20000);
    const onData = (d) => {
      buf += d;
      const m = buf.match(/nuvra-first-paint ([\d.]+)/);
      if (m) {
        clearTimeout(timer);
        res(Number(m[1]));
      }
    };
    // WebKit writes console messages to standard output or error depending on its version.
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
  });
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const pids = [child.pid, ...descendants(child.pid)];
  const pss = pids.reduce((sum, p) => sum + pssKb(p), 0);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  return { paintMs: paintedAt - started, pssMb: pss / 1024, processes: pids.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
for (let i = 0; i < RUNS; i++) {
  const r = await once();
  results.push(r);
  console.log(`run ${i + 1}: first paint ${r.paintMs.toFixed(0)} ms, PSS ${r.pssMb.toFixed(1)} MB over ${r.processes} processes`);
}
console.log(`median first paint: ${median(results.map((r) => r.paintMs)).toFixed(0)} ms (target 500 ms)`);
console.log(`median PSS: ${median(results.map((r) => r.pssMb)).toFixed(1)} MB (target 250 MB)`);
