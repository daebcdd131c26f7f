// What it costs the real app's web view to take elements into the page, by
// the markup and style they carry. Each variant puts COUNT elements into a
// layer over the board, PER of them a frame (as the elements layer brings a
// landed batch in), and a timer chain that runs throughout measures the
// longest stretch in which the page could not run a task and the sum of all
// stretches over 8 ms (the page's share of the work that the insertions
// caused), of which the insertions' own style and layout (forced at once) are
// told apart; after that, one repaint of the whole window over them all is
// timed. Variants run in turns, several rounds, so that a drift of the
// machine's load touches them alike; the median and range of each are printed.
//
//   make host && scripts/with-display.sh node bench/webkit/elements.mjs
//   ROUNDS=5 ONLY=real,no-shadow,no-shadow+cursor-inline scripts/with-display.sh node bench/webkit/elements.mjs
//
// The items' markup is taken from the app itself: one item of each kind is
// put on the board, and copies of the elements it draws (with their left and
// top spread over the view) are what the "real" variants insert. The other
// variants (the transforms below; a+b applies both) change one thing of that
// markup. ONLY picks variants by name or by change.
//
// SHADOWS='spec|spec' adds a plain rounded box (BOX=220x200) with each of
// these box shadows; MARKUP='html||html' adds these markups as they are.
// HIDE=1 inserts into a layer that is not displayed (the DOM's own share);
// PILE=1 piles the copies at six places as the agent's cascade does.
// ENV='A=1 B=2' starts the app with those variables (e.g. NO_AT_BRIDGE=1);
// NUVRA_BINARY picks the build to measure; VERBOSE=1 names each variant.
import { execFileSync } from 'node:child_process';
import { App, companionAddress, waitForCompanion } from '../../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const COUNT = Number(process.env.COUNT ?? 400);
const PER = Number(process.env.PER ?? 40);
const HIDE = process.env.HIDE === '1';
const PILE = process.env.PILE === '1';
const ONLY = process.env.ONLY ? process.env.ONLY.split(',') : null;
const extraEnv = Object.fromEntries((process.env.ENV ?? '').split(/\s+/).filter(Boolean).map((kv) => kv.split(/=(.*)/s).slice(0, 2)));

// A cursor value with an SVG image, as the items' styles carry them.
// (in markup read back from the page, its quotes are written &quot;).
const CURSOR_URL = /cursor:\s*url\((?:"|&quot;)data:image\/svg\+xml,.*?(?:"|&quot;)\)\s*\d+\s+\d+,\s*([a-z-]+);?/g;
const GRAB_VAR = 'cursor: var(--nuvra-cursor-grab);';
/** The cursors the stylesheet gives by data-cursor name, as the page publishes them. */
let named = {};

/** Variants: a name and how each real item's markup becomes the one inserted (null: the markup is made here). */
const transforms = {
  real: (h) => h,
  'no-cursor': (h) => h.replace(CURSOR_URL, ''),
  'cursor-keyword': (h) => h.replace(CURSOR_URL, 'cursor: $1;'),
  'cursor-var': (h) => h.replace(CURSOR_URL, GRAB_VAR),
  'cursor-class': (h) => h.replace(CURSOR_URL, '').replace(/^<div class="/, '<div class="bench-grab '),
  // The stylesheet's rule reads the variable the app publishes on the root.
  'cursor-class-var': (h) => h.replace(CURSOR_URL, '').replace(/^<div class="/, '<div class="bench-grab-var '),
  // The picture cursors named by data-cursor written back into each element's own style.
  'cursor-inline': (h) =>
    h.replace(/<([a-z]+)([^>]*?) data-cursor="([a-z]+)"([^>]*)>/g, (_m, tag, before, name, after) => {
      const value = `cursor: ${(named[name] ?? '').replace(/"/g, '&quot;')};`;
      const attrs = `${before}${after}`;
      return /style="/.test(attrs) ? `<${tag}${attrs.replace(/style="/, `style="${value} `)}>` : `<${tag}${attrs} style="${value}">`;
    }),
  // Only the item's own element names the cursor; what is inside inherits it.
  'cursor-root-only': (h) => { let first = true; return h.replace(CURSOR_URL, (m) => (first ? ((first = false), m) : '')); },
  'no-dir': (h) => h.replace(/ dir="auto"/g, ''),
  'no-contenteditable': (h) => h.replace(/ contenteditable="false"/g, ''),
  'no-aria': (h) => h.replace(/ aria-label="[^"]*"/g, '').replace(/ title="[^"]*"/g, ''),
  'no-shadow': (h) => h.replace(/box-shadow:[^;]*;/g, ''),
  // The same shadows with a blur of 2 px.
  'shadow-sharp': (h) => h.replace(/box-shadow:[^;]*;/g, (d) => d.replace(/(-?\d+px) (-?\d+px) (\d+)px/g, '$1 $2 2px')),
  'no-radius': (h) => h.replace(/border-radius:[^;]*;/g, ''),
  'no-text': (h) => h.replace(/>(text|Item) \d+</g, '><'),
  'no-overflow': (h) => h.replace(/overflow(-[xy])?: (auto|hidden);/g, ''),
  'no-user-select': (h) => h.replace(/-webkit-user-select: (none|text);/g, ''),
  'no-class': (h) => h.replace(/ class="[^"]*"/g, ''),
  'no-button': (h) => h.replace(/<button[^]*?<\/button>/g, ''),
};

const addr = await companionAddress();
const app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr, ...extraEnv } });
try {
  await waitForCompanion(app, addr);
  // Some markups take far longer than a test's script may.
  await app.cmd('POST', '/timeouts', { script: 300000 });
  // One of each kind, as the board draws them.
  const kinds = ['add_node', 'add_sticky', 'add_text', 'add_shape'];
  const commands = kinds.map((action, i) => ({ action, id: `k${i}`, title: `Item ${i}`, text: `text ${i}`, x: i * 300, y: 0 }));
  execFileSync('curl', ['-sS', '-X', 'POST', '-H', 'Content-Type: application/json', '--data-binary', JSON.stringify({ commands }), `http://${addr}/api/agent/command`]);
  await app.waitFor(() => app.execute(`return document.querySelectorAll('#elements-container > *').length >= 4`), 10000);
  const real = await app.execute(`return [...document.querySelectorAll('#elements-container > *')].map((e) => [e.dataset.layerType, e.outerHTML])`);
  await app.execute(`window.__nuvraStore.getState().clearAll()`);
  const grab = await app.execute(`return getComputedStyle(document.documentElement).getPropertyValue('--nuvra-cursor-grab')`);
  named = await app.execute(`const root = getComputedStyle(document.documentElement);
    return Object.fromEntries([['grab', '-grab'], ['eraser', '-eraser'], ['text', '-text'], ['tool', '']].map(([n, v]) => [n, root.getPropertyValue('--nuvra-cursor' + v).trim()]));`);
  await app.execute(`const st = document.createElement('style');
    st.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
    st.textContent = '.bench-grab { cursor: ' + arguments[0] + ' } .bench-grab-var { cursor: var(--nuvra-cursor-grab, grab) }';
    document.head.appendChild(st);`, [grab]);

  const variants = [];
  // A variant named a+b applies both changes.
  const names = ONLY ? ONLY.filter((o) => o.split('+').every((t) => t in transforms)) : Object.keys(transforms);
  for (const name of names) {
    const steps = name.split('+').map((t) => transforms[t]);
    for (const [kind, html] of real) variants.push({ name: `${kind}/${name}`, html: steps.reduce((h, f) => f(h), html) });
  }
  // SHADOWS='spec|spec': a plain rounded box with each of these box shadows.
  for (const spec of (process.env.SHADOWS ?? '').split('|').filter(Boolean)) {
    const [w, h] = (process.env.BOX ?? '220x200').split('x');
    variants.push({ name: `box-shadow ${spec}`, html: `<div style="position:absolute;left:0px;top:0px;width:${w}px;height:${h}px;border-radius:20px;background:#b289ef;box-shadow:${spec}">text</div>` });
  }
  // MARKUP='html||html': these markups as they are (left and top as in the items).
  for (const [i, html] of (process.env.MARKUP ?? '').split('||').filter(Boolean).entries()) variants.push({ name: `markup ${i + 1}`, html });
  variants.push({ name: 'plain-box', html: '<div style="position:absolute;left:0px;top:0px;width:220px;height:200px;background:#b289ef">text</div>' });
  for (const v of variants) if (/cursor-(keyword|var|class)/.test(v.name) && /data:image/.test(v.html)) throw new Error(`${v.name} kept its cursor image`);
  const chosen = variants.filter((v) => !ONLY || v.name.startsWith('box-shadow') || v.name.startsWith('markup') || ONLY.some((o) => v.name === o || v.name.endsWith('/' + o) || v.name.startsWith(o + '/')));

  const results = new Map(chosen.map((v) => [v.name, { max: [], sum: [], layout: [], repaint: [] }]));
  for (let round = 0; round < ROUNDS; round++) {
    for (const v of chosen) {
      if (process.env.VERBOSE) console.error(v.name);
      const r = await app.executeAsync(`const [html, COUNT, PER, HIDE, PILE, done] = arguments;
        const layer = document.createElement('div');
        layer.style.cssText = 'position:fixed;inset:0;z-index:5;pointer-events:none;overflow:hidden' + (HIDE ? ';display:none' : '');
        document.body.appendChild(layer);
        const tpl = document.createElement('template');
        // Each copy gets its own place in the view, as the items of a batch do.
        const W = innerWidth - 240, H = innerHeight - 200;
        let made = 0, max = 0, sum = 0, layout = 0, last = performance.now(), running = true;
        const tick = () => {
          const t = performance.now();
          const gap = t - last;
          max = Math.max(max, gap);
          if (gap > 8) sum += gap;
          last = t;
          if (running) setTimeout(tick, 0);
        };
        setTimeout(tick, 0);
        const frame = () => { try { step(); } catch (e) { running = false; done({ error: String(e) }); } };
        const step = () => {
          let markup = '';
          for (let i = 0; i < PER && made < COUNT; i++, made++) {
            // PILE=1: the agent's cascade, six places 32 right and 24 down from the centre.
            const x = PILE ? W / 2 - 80 + (made % 6) * 32 : Math.round(((made * 97) % 1000) / 1000 * W);
            const y = PILE ? H / 2 - 60 + (made % 6) * 24 : Math.round(((made * 61) % 1000) / 1000 * H);
            markup += html.replace(/left: ?[0-9.]+px; ?top: ?[0-9.]+px;/, 'left: ' + x + 'px; top: ' + y + 'px;').replace(/>text \\d+</g, '>text ' + made + '<');
          }
          const t0 = performance.now();
          tpl.innerHTML = markup;
          layer.appendChild(tpl.content);
          // Style and layout now, to tell them from the rest of the frame.
          void layer.firstElementChild?.getBoundingClientRect();
          layout += performance.now() - t0;
          if (made < COUNT) requestAnimationFrame(frame);
          else setTimeout(() => {
            running = false;
            // Then the whole window once more, the elements all in: what a
            // repaint over them costs, apart from their coming in.
            const sheet = document.createElement('div');
            sheet.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;background:rgba(0,0,0,0.004)';
            let t0 = performance.now(), n = 0, repaint = 0;
            const link = () => {
              const t = performance.now();
              repaint = Math.max(repaint, t - t0);
              t0 = t;
              if (++n < 60) setTimeout(link, 0);
              else { sheet.remove(); layer.remove(); setTimeout(() => done({ max, sum, layout, repaint }), 100); }
            };
            document.body.appendChild(sheet);
            setTimeout(link, 0);
          }, 300);
        };
        requestAnimationFrame(frame);`, [v.html, COUNT, PER, HIDE, PILE]);
      if (r.error) throw new Error(`${v.name}: ${r.error}`);
      results.get(v.name).max.push(r.max);
      results.get(v.name).sum.push(r.sum);
      results.get(v.name).repaint.push(r.repaint);
      results.get(v.name).layout.push(r.layout);
    }
  }
  const med = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
  const fmt = (a) => `${med(a).toFixed(0)} (${Math.min(...a).toFixed(0)}–${Math.max(...a).toFixed(0)})`;
  console.log(`${COUNT} elements, ${PER} a frame, ${ROUNDS} rounds; longest block ms, blocked ms in all (and how much of it the insertions' style and layout took), and the longest block of one repaint of the whole window over them all, median (range)`);
  for (const [name, r] of results) console.log(`${name.padEnd(30)} longest ${fmt(r.max).padEnd(18)} blocked ${fmt(r.sum).padEnd(18)} of it style+layout ${fmt(r.layout).padEnd(16)} repaint ${fmt(r.repaint)}`);
} finally {
  await app.stop();
}
