// Agent batch benchmark in the real app: posts a batch of 1,000 commands
// (nodes, stickies, texts, shapes and connections, half placed by the
// cascade) and measures in the page the time from the event's arrival until
// the last item is on the board (the store), until the items in view are all
// in the page (the elements layer mounts a crowd over several frames), and
// the longest stretch in which the page could not run a task (a timer
// chain's largest gap) over all of that.
//
//   make host && scripts/with-display.sh node bench/agent/run.mjs
//   N=1000 RUNS=3 PLACE=spread scripts/with-display.sh node bench/agent/run.mjs
//
// PLACE=view (default): every other item is placed by the cascade at the
// view's centre, so about half the items are drawn at once. PLACE=spread:
// every item has its own place on a 40-column grid, so most lie outside the
// view and the figures show the interpreter and the store rather than the
// drawing of hundreds of overlapping cards.
//
// CONNECT=0 puts a node where every tenth command would connect two items
// (to tell the connections' share of a frame from the cards'); GAPS=1 lists
// every block over 50 ms. KINDS=add_shape,add_text makes the batch of those
// kinds only.
//
// REPAINT=1 also times, after each run, one repaint of the whole window over
// the landed batch (a transparent sheet laid over the page and taken away):
// what any change that touches the whole view, the last mounts of a batch
// among them, costs once the batch is in.
//
// CSS='…' adds a stylesheet to the page (with the page's style nonce, without
// which the page's policy drops it) and JS='…' runs a script in the page,
// both once before the first run, to try a change without building it.
//
// Each run also lists the items that landed between two frames: as the
// interpreter yields a frame after each slice, these are its slices.
//
// WARMN=20 posts a batch of that many commands (of the kinds WARMKINDS, with
// connections unless WARMCONNECT=0) two seconds before the first run, to
// tell what a first batch warms for the next one.
//
// PROBE=1 (or PROBE=<ms>) prints a timeline of each run's first frames (see
// PROBE_SCRIPT below) and whether the app's drawing warm-up after the start
// ran; PROBE_LAYOUT=1 also times the style and layout of each commit there.
//
// Targets: the batch applied in under 1 s; no gap above 100 ms.
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { App } from '../../tests/e2e/harness.mjs';

const N = Number(process.env.N ?? 1000);
const RUNS = Number(process.env.RUNS ?? 3);
const PLACE = process.env.PLACE ?? 'view';

async function freePort() {
  return new Promise((res) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function batch(n, kindList = process.env.KINDS, connect = process.env.CONNECT !== '0') {
  const kinds = kindList ? kindList.split(',') : ['add_node', 'add_sticky', 'add_text', 'add_shape'];
  const commands = [];
  for (let i = 0; i < n; i++) {
    if (i % 10 === 9 && connect) {
      commands.push({ action: 'connect', fromId: `b${i - 1}`, toId: `b${i - 2}` });
      continue;
    }
    const cmd = { action: kinds[i % kinds.length], id: `b${i}`, title: `Item ${i}`, text: `text ${i}` };
    if (PLACE === 'spread' || i % 2 === 0) Object.assign(cmd, { x: (i % 40) * 240, y: Math.floor(i / 40) * 240 });
    commands.push(cmd);
  }
  return { commands };
}

// The timeline of PROBE, from hooks laid over the page from outside (the app
// carries no probe): the payload's parse (JSON.parse of a long text), the
// store's updates, the DOM mutations of each React commit, each animation
// frame and the first task after it (the frame's style, layout and paint lie
// in between), and the timer chain's ticks that ended a block over 16 ms.
const PROBE_SCRIPT = `
  window.__probe = [];
  if (!window.__probeReport) {
    const T = () => performance.now();
    const push = (e) => window.__probe.push(e);
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      if (typeof text !== 'string' || text.length < 20000) return parse.call(this, text, reviver);
      const t = T();
      const v = parse.call(this, text, reviver);
      push(['parse', t, T()]);
      return v;
    };
    let lastStore = 0;
    window.__nuvraStore.subscribe(() => { const t = T(); if (t - lastStore > 2) push(['store', t]); lastStore = t; });
    new MutationObserver((list) => {
      push(['dom', T(), list.length]);
      if (!window.__probeLayout) return;
      // PROBE_LAYOUT=1: the commit's style and layout done here, to be timed.
      const t = T();
      document.body.offsetHeight;
      push(['layout', T(), Math.round(T() - t)]);
    }).observe(document.body, { childList: true, subtree: true });
    const frame = () => {
      push(['raf', T()]);
      setTimeout(() => push(['after', T()]), 0);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    let last = T();
    const tick = () => {
      const t = T();
      if (t - last > 16) push(['END', t, Math.round(t - last)]);
      last = t;
      setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    window.__probeReport = (start, span) => window.__probe
      .filter((e) => e[1] - start > -30 && e[1] - start < span)
      .map((e) => e[0] + '@' + (e[1] - start).toFixed(1) + (e[0] === 'parse' ? '-' + (e[2] - start).toFixed(1) : e.length > 2 ? '(' + e[2] + ')' : ''))
      .join(' ');
  }
`;

const addr = `127.0.0.1:${await freePort()}`;
const app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr } });
try {
  await app.waitFor(() => {
    try {
      return JSON.parse(execFileSync('curl', ['-sS', `http://${addr}/api/status`], { encoding: 'utf8' })).status === 'ok';
    } catch {
      return false;
    }
  });
  if (process.env.JS) await app.execute(process.env.JS);
  if (process.env.PROBE_LAYOUT) await app.execute('window.__probeLayout = true');
  if (process.env.CSS) {
    await app.execute(`const st = document.createElement('style');
      st.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
      st.textContent = arguments[0];
      document.head.appendChild(st);`, [process.env.CSS]);
  }
  if (process.env.WARMN) {
    execFileSync('curl', ['-sS', '-X', 'POST', '-H', 'Content-Type: application/json', '--data-binary', '@-',
      `http://${addr}/api/agent/command`], { input: JSON.stringify(batch(Number(process.env.WARMN), process.env.WARMKINDS, process.env.WARMCONNECT !== '0')) });
    await new Promise((r) => setTimeout(r, 2000));
  }
  const body = JSON.stringify(batch(N));
  const expected = process.env.CONNECT === '0' ? N : N - Math.floor(N / 10);
  for (let run = 1; run <= RUNS; run++) {
    await app.execute(`window.__nuvraStore.getState().clearAll()`);
    if (process.env.PROBE) await app.execute(PROBE_SCRIPT);
    await app.executeAsync(`const done = arguments[0];
      const expected = ${expected};
      const r = window.__bench = { start: 0, end: 0, drawn: 0, done: false, maxGap: 0, gaps: [] };
      let last = performance.now();
      let ticking = true;
      // The page's element count, and when it last changed: the layer is done
      // once it has not changed for QUIET ms after the store was.
      const QUIET = 500;
      const count = () => document.querySelectorAll('#elements-container > *').length;
      let seen = -1;
      const tick = () => {
        const t = performance.now();
        if (r.start) r.maxGap = Math.max(r.maxGap, t - last);
        if (r.start && t - last > 50) r.gaps.push([Math.round(last - r.start), Math.round(t - last), seen, window.__nuvraStore.getState().items.length]);
        last = t;
        if (r.start) {
          const n = count();
          if (n !== seen) { seen = n; r.drawn = t; }
          if (r.end && t - Math.max(r.drawn, r.end) > QUIET) { ticking = false; r.done = true; }
        }
        if (ticking) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
      let changes = 0; window.__nuvraStore.subscribe((s, prev) => { changes++; if (r.end && changes < 40) r.gaps.push(['store', Math.round(performance.now() - r.start), Object.keys(s).filter((k) => s[k] !== prev[k]).join(',')]); });
      // The items in the store at each frame while the batch lands: the
      // interpreter yields a frame after each slice, so these are its slices.
      r.slices = [];
      let landed = 0;
      const frame = () => {
        const n = window.__nuvraStore.getState().items.length;
        if (r.start && n !== landed) { r.slices.push(n - landed); landed = n; }
        if (!r.end || n !== landed) requestAnimationFrame(frame);
      };
      // The app's listener was registered first and runs the batch's first
      // slice before this one is called: the clock starts at the chain's last
      // tick before the event, so that slice and the event's parsing count
      // towards both the applied time and the first block.
      window.__NUVRA_HOST__.listen('nuvra-agent-command', () => { r.start = last; requestAnimationFrame(frame); });
      const stop = window.__nuvraStore.subscribe((s) => {
        if (r.start && !r.end && s.items.length >= expected) {
          r.end = performance.now();
          stop();
        }
      });
      done(true);`);
    execFileSync('curl', ['-sS', '-X', 'POST', '-H', 'Content-Type: application/json', '--data-binary', '@-',
      `http://${addr}/api/agent/command`], { input: body });
    let r;
    try {
      r = await app.waitFor(async () => {
        const b = await app.execute('return window.__bench');
        return b.done ? b : null;
      }, 60000);
    } catch (error) {
      console.error(await app.execute('return [window.__bench, window.__nuvraStore.getState().items.length]'));
      throw error;
    }
    let repaint = '';
    if (process.env.REPAINT) {
      // The longest gap of a timer chain that spans the repaint: 100 links
      // are far more than the frame it waits for.
      const ms = await app.executeAsync(`const done = arguments[0];
        const sheet = document.createElement('div');
        sheet.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;background:rgba(0,0,0,0.004)';
        let last = performance.now(), max = 0, n = 0;
        const tick = () => {
          const t = performance.now();
          max = Math.max(max, t - last);
          last = t;
          if (++n < 100) setTimeout(tick, 0);
          else { sheet.remove(); done(max); }
        };
        document.body.appendChild(sheet);
        setTimeout(tick, 0);`);
      repaint = `; whole window repainted in ${ms.toFixed(0)} ms`;
    }
    console.log(`run ${run} (${PLACE}): ${N} commands applied in ${(r.end - r.start).toFixed(0)} ms; in the page after ${(Math.max(r.drawn, r.end) - r.start).toFixed(0)} ms; longest block ${r.maxGap.toFixed(0)} ms${repaint}`);
    console.log(`  items per slice: ${r.slices.join(' ')}`);
    // GAPS=1: each block over 50 ms as [from ms, length ms, elements in the page before it, items in the store after it].
    if (process.env.GAPS) console.log(JSON.stringify(r.gaps));
    if (process.env.PROBE && run === 1) console.log('drawing warm-up after the start:', await app.executeAsync('const done = arguments[0]; window.__nuvraWarmUp ? window.__nuvraWarmUp.then(done) : done("none")'));
    if (process.env.PROBE) console.log(await app.execute(`return window.__probeReport(window.__bench.start, ${Number(process.env.PROBE) > 1 ? Number(process.env.PROBE) : 400})`));
  }
} finally {
  await app.stop();
}
