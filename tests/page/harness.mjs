// Runs the built page in Debian's Chromium: a small static server for the
// build folder on a loopback port, and a headless browser with a fresh
// profile. The page has no desktop host here, so it uses the bridge's
// browser fallbacks, as it does in any plain browser.
import { createServer } from 'node:http';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const DIST = resolve(process.env.NUVRA_PAGE_DIST ?? join(ROOT, 'dist'));
export const CHROMIUM = process.env.NUVRA_CHROMIUM ?? '/usr/bin/chromium';

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
};

function fileFor(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  if (path.endsWith('/')) path += 'index.html';
  const file = resolve(root, '.' + path);
  if (file !== root && !file.startsWith(root + sep)) return null;
  if (!existsSync(file) || !statSync(file).isFile()) return null;
  return file;
}

/** Serves `root` on 127.0.0.1; resolves with {url, close}. */
export async function startStaticServer(root = DIST) {
  if (!existsSync(join(root, 'index.html'))) {
    throw new Error(`${root}/index.html is missing: build the page first (npx vite build)`);
  }
  const server = createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = fileFor(root, req.url ?? '/');
    if (!file) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': MIME[extname(file).toLowerCase()] ?? 'application/octet-stream',
      'Content-Length': statSync(file).size,
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** A headless Chromium with a fresh temporary profile of its own. */
export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install chromium`);
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
}

/**
 * Serves the page and starts a browser before the tests of the calling file,
 * and stops both after them. Tests read `.server` and `.browser` of the
 * returned object.
 */
export function browserPerFile() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startStaticServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

/**
 * A new browser context (Playwright's context options) in which the page
 * publishes its store, as it does under WebDriver.
 */
export async function automationContext(browser, options) {
  const context = await browser.newContext(options);
  await context.addInitScript(() => {
    window.__NUVRA_AUTOMATION__ = true;
  });
  return context;
}

/**
 * A new page in `context` and the errors it reports, collected as they
 * come: errors thrown in the page, and console errors unless
 * `consoleErrors` is false.
 */
export async function watchedPage(context, { consoleErrors = true } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (consoleErrors) {
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
  }
  return { page, errors };
}

/**
 * Opens the page in a new context (its own storage) and waits until the
 * frame has mounted. Console errors and page errors are collected in
 * `errors`, so a test can insist there were none.
 */
export async function openPage(browser, url, { width = 1280, height = 800 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const { page, errors } = await watchedPage(context);
  await page.goto(url);
  await page.waitForSelector('#world');
  return { page, context, errors };
}

/**
 * Run in every page of a context (`context.addInitScript(defineDescriber)`):
 * `window.__describeNode(node)` gives what the page draws of a node as a
 * text, each element with its attributes sorted and its inline style read
 * declaration by declaration: the order in which a style's members were set
 * is not part of what is drawn.
 */
export function defineDescriber() {
  window.__describeNode = function describe(node) {
    if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.data);
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const attributes = [];
    for (const a of node.attributes) if (a.name !== 'style') attributes.push(`${a.name}=${JSON.stringify(a.value)}`);
    const style = node.style;
    if (style && style.length > 0) {
      const members = [];
      for (let i = 0; i < style.length; i++) members.push(`${style[i]}:${style.getPropertyValue(style[i])}`);
      attributes.push(`style={${members.sort().join(';')}}`);
    }
    attributes.sort();
    return `<${node.tagName} ${attributes.join(' ')}>${[...node.childNodes].map(describe).join('')}</${node.tagName}>`;
  };
}

/** Hides all but the board, and the selection's frame, so that a picture of the page shows only what the board draws. */
export function showOnlyBoard(page) {
  return page.evaluate(() => {
    const st = document.createElement('style');
    st.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
    st.textContent = '[data-testid="app-shell"] > :not(#board), [data-selection-overlay] { visibility: hidden !important; }';
    document.head.appendChild(st);
  });
}

/** Resolves after the page has drawn `count` more animation frames. */
export function frames(page, count = 2) {
  return page.evaluate(
    (n) =>
      new Promise((done) => {
        const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
        step(n);
      }),
    count,
  );
}

/**
 * Compares two PNG pictures (Buffers) in the browser itself: both are
 * decoded into canvases and their pixels counted where any channel differs
 * by more than `tolerance`. `{ share }` is the share of such pixels;
 * `{ sizeMismatch }` holds both sizes where they differ.
 */
export function pixelDifference(page, a, b, tolerance) {
  return page.evaluate(
    async ({ a, b, tolerance }) => {
      const pixels = async (base64) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(bitmap, 0, 0);
        return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
      };
      const [pa, pb] = await Promise.all([pixels(a), pixels(b)]);
      if (pa.width !== pb.width || pa.height !== pb.height) return { sizeMismatch: [pa.width, pa.height, pb.width, pb.height] };
      let differing = 0;
      for (let i = 0; i < pa.data.length; i += 4) {
        for (let c = 0; c < 4; c++) {
          if (Math.abs(pa.data[i + c] - pb.data[i + c]) > tolerance) {
            differing++;
            break;
          }
        }
      }
      return { share: differing / (pa.width * pa.height) };
    },
    { a: a.toString('base64'), b: b.toString('base64'), tolerance },
  );
}
