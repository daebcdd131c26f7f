// The editable text in a real browser: typing, the caret under the pointer
// and across outside updates, list shortcuts with their writing direction,
// Escape, hostile stored markup, and the .board-text style rules.
//
// The component is built into a small page of its own (the app's stylesheet
// included), so it can be checked without any particular item view.
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { ROOT, frames, launchBrowser, startStaticServer } from './harness.mjs';

const HOSTILE =
  '<img src="x" onerror="window.__pwned=\'img\'">' +
  '<a href="java&#x0A;script:window.__pwned=\'link\'">bad</a> ' +
  '<a href="https://example.com/" target="_blank" onclick="window.__pwned=\'click\'">good</a>' +
  '<svg><script>window.__pwned=\'svg\'</script></svg>' +
  '<iframe srcdoc="<script>parent.__pwned=\'iframe\'</script>"></iframe>' +
  '<div style="position:fixed;inset:0;background:red;color:blue">overlay</div>';

const entryId = 'virtual:text-editing-page';
const entrySource = `
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import ${JSON.stringify(join(ROOT, 'ui/assets/index.css'))};
import { EditableText } from ${JSON.stringify(join(ROOT, 'ui/text/editableText.tsx'))};
import { getCaretOffset, setCaretOffset } from ${JSON.stringify(join(ROOT, 'ui/text/caret.ts'))};

const log = (window.__log = []);
const setters = (window.__setHtml = {});
const editorOf = (id) => document.querySelector('[data-item-id="' + id + '"]');
window.__caret = (id) => getCaretOffset(editorOf(id));
window.__setCaret = (id, offset) => setCaretOffset(editorOf(id), offset);

// Keeps what the editor reports, as the board store does.
function Item({ id, initial, className, editable = false, placeholder }) {
  const [html, setHtml] = useState(initial);
  setters[id] = setHtml;
  const report = (kind) => (text, next) => {
    log.push({ id, kind, text, html: next });
    setHtml(next);
  };
  return (
    <div style={{ width: 360, margin: 16, fontSize: 20, fontFamily: 'sans-serif' }}>
      <EditableText
        dataItemId={id}
        className={className}
        html={html}
        editable={editable}
        enableListShortcuts
        placeholder={placeholder}
        style={{ minHeight: 40, whiteSpace: 'pre-wrap', outline: 'none' }}
        onInput={report('input')}
        onCommit={report('commit')}
      />
    </div>
  );
}

createRoot(document.getElementById('root')).render(
  <>
    <Item id="edit" initial="" editable className="board-text" />
    <Item id="hostile" initial={${JSON.stringify(HOSTILE)}} className="board-text" />
    <Item id="empty" initial="" className="board-text" placeholder="Add text" />
    <Item id="centred" initial="<ul><li>one</li><li>two</li></ul>" className="board-text text-centered-box" />
  </>,
);
`;

async function buildPage(outDir) {
  await build({
    configFile: false,
    root: ROOT,
    logLevel: 'error',
    plugins: [
      react(),
      tailwindcss(),
      {
        name: 'text-editing-entry',
        resolveId: (id) => (id === entryId ? `\0${entryId}.tsx` : null),
        load: (id) => (id === `\0${entryId}.tsx` ? entrySource : null),
      },
    ],
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: {
        input: entryId,
        output: { entryFileNames: 'page.js', assetFileNames: 'page[extname]' },
      },
    },
  });
  writeFileSync(
    join(outDir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/page.css"></head>' +
      '<body><div id="root"></div><script type="module" src="/page.js"></script></body></html>',
  );
}

let outDir;
let server;
let browser;
let context;
let page;
let errors;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'nuvra-text-page-'));
  await buildPage(outDir);
  server = await startStaticServer(outDir);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});
beforeEach(async () => {
  context = await browser.newContext({ viewport: { width: 900, height: 900 } });
  page = await context.newPage();
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await page.waitForSelector('[data-item-id="centred"] li');
});
afterEach(async () => {
  await context.close();
});

const editor = '[data-item-id="edit"]';
const lastInput = () => page.evaluate(() => window.__log.filter((e) => e.kind === 'input').at(-1) ?? null);
const editorHtml = () => page.$eval(editor, (el) => el.innerHTML);

describe('typing', () => {
  it('types in order while the stored text comes back on every key', async () => {
    await page.click(editor);
    await page.keyboard.type('Hello there');
    assert.equal(await page.$eval(editor, (el) => el.innerText), 'Hello there');
    assert.equal((await lastInput()).text, 'Hello there');
    assert.deepEqual(errors, []);
  });

  it('puts the caret under the pointer on the first press', async () => {
    await page.evaluate(() => window.__setHtml.edit('aaaa bbbb cccc'));
    await frames(page);
    const box = await page.$eval(editor, (el) => {
      const range = document.createRange();
      range.setStart(el.firstChild, 7);
      range.setEnd(el.firstChild, 8);
      const r = range.getBoundingClientRect();
      return { x: r.left + 1, y: r.top + r.height / 2 };
    });
    await page.mouse.click(box.x, box.y);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-item-id')), 'edit');
    assert.equal(await page.evaluate(() => window.__caret('edit')), 7);
    await page.keyboard.type('X');
    assert.equal((await lastInput()).text, 'aaaa bbXbb cccc');
  });

  it('keeps the caret where it was when the content is replaced from outside', async () => {
    await page.click(editor);
    await page.keyboard.type('abcdef');
    await page.evaluate(() => window.__setCaret('edit', 3));
    await page.evaluate(() => window.__setHtml.edit('<b>abcdef</b>'));
    await frames(page);
    assert.equal(await editorHtml(), '<b>abcdef</b>');
    await page.keyboard.type('X');
    assert.equal(await editorHtml(), '<b>abcXdef</b>');
  });

  it('Escape leaves the text and commits it', async () => {
    await page.click(editor);
    await page.keyboard.type('done');
    await page.keyboard.press('Escape');
    assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-item-id')), 'edit');
    const commit = await page.evaluate(() => window.__log.at(-1));
    assert.equal(commit.kind, 'commit');
    assert.equal(commit.text, 'done');
  });
});

describe('list shortcuts', () => {
  it('"1)" and Space start a numbered list that Enter continues', async () => {
    await page.click(editor);
    await page.keyboard.type('1) one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    const list = await page.$eval(`${editor} ol`, (ol) => ({
      items: Array.from(ol.children, (li) => [li.tagName, li.textContent, li.getAttribute('dir')]),
      dir: ol.getAttribute('dir'),
      type: getComputedStyle(ol).listStyleType,
      padStart: getComputedStyle(ol).paddingLeft,
      margin: getComputedStyle(ol).marginTop,
    }));
    assert.deepEqual(list, {
      items: [
        ['LI', 'one', 'ltr'],
        ['LI', 'two', 'ltr'],
      ],
      dir: 'ltr',
      type: 'decimal',
      padStart: '27px', // 1.35em of 20px
      margin: '0px',
    });
    assert.equal((await lastInput()).text.split('\n').filter(Boolean).join('|'), 'one|two');
  });

  it('"- " with Arabic text starts a right-to-left bulleted list indented on the right', async () => {
    await page.click(editor);
    await page.keyboard.type('- ');
    await page.keyboard.type('مرحبا');
    const ul = await page.$eval(`${editor} ul`, (el) => {
      const css = getComputedStyle(el);
      const li = el.querySelector('li');
      return {
        dir: el.getAttribute('dir'),
        liDir: li.getAttribute('dir'),
        text: li.textContent,
        type: css.listStyleType,
        left: css.paddingLeft,
        right: css.paddingRight,
        direction: css.direction,
      };
    });
    assert.deepEqual(ul, {
      dir: 'rtl',
      liDir: 'rtl',
      text: 'مرحبا',
      type: 'disc',
      left: '0px',
      right: '27px',
      direction: 'rtl',
    });
  });

  it('inside a list item, "1)" and Space type an ordinary space', async () => {
    await page.click(editor);
    await page.keyboard.type('- ');
    await page.keyboard.type('1) x');
    assert.equal(await page.$$eval(`${editor} ul, ${editor} ol`, (l) => l.length), 1);
    assert.equal(await page.$eval(`${editor} li`, (li) => li.textContent.replace(/\u00a0/g, ' ')), '1) x');
  });
});

describe('stored markup and style rules', () => {
  it('shows hostile stored markup without running or placing anything', async () => {
    await frames(page, 4);
    const seen = await page.$eval('[data-item-id="hostile"]', (el) => ({
      pwned: window.__pwned ?? null,
      tags: Array.from(el.querySelectorAll('*'), (e) => e.tagName.toLowerCase()),
      links: Array.from(el.querySelectorAll('a'), (a) => [a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel'), a.hasAttribute('onclick')]),
      styles: Array.from(el.querySelectorAll('[style]'), (e) => e.getAttribute('style')),
    }));
    assert.deepEqual(seen, {
      pwned: null,
      tags: ['a', 'a', 'div'],
      links: [
        [null, null, null, false],
        ['https://example.com/', '_blank', 'noopener noreferrer', false],
      ],
      styles: ['color: blue'],
    });
  });

  it('draws links in the accent colour, underlined, with the pointer', async () => {
    const link = await page.$eval('[data-item-id="hostile"] a[href]', (a) => {
      const css = getComputedStyle(a);
      return [css.color, css.textDecorationLine, css.cursor];
    });
    assert.deepEqual(link, ['rgb(178, 137, 239)', 'underline', 'pointer']);
  });

  it('shows the placeholder of an empty text faintly, and hides it once there is text', async () => {
    const before = await page.$eval('[data-item-id="empty"]', (el) => {
      const css = getComputedStyle(el, '::before');
      return [css.content, css.opacity];
    });
    assert.deepEqual(before, ['"Add text"', '0.55']);
    await page.evaluate(() => window.__setHtml.empty('now filled'));
    await frames(page);
    const afterFill = await page.$eval('[data-item-id="empty"]', (el) => getComputedStyle(el, '::before').content);
    assert.equal(afterFill, 'none');
  });

  it('centres lists with their markers inside in a centred text box', async () => {
    const centred = await page.$eval('[data-item-id="centred"] ul', (ul) => {
      const css = getComputedStyle(ul);
      return [css.listStylePosition, css.textAlign, css.paddingLeft];
    });
    assert.deepEqual(centred, ['inside', 'center', '0px']);
  });
});
