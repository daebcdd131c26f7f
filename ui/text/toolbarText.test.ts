import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from './sanitize';
import {
  escapeHtml,
  fontSizeFromField,
  htmlToPlainText,
  linkPatch,
  listTogglePatch,
  normalizeLink,
  textToolbarPlacement,
} from './toolbarText';

describe('list toggling', () => {
  it('turns lines into a list, switches its kind, and turns it back into the same plain text', () => {
    const bullets = listTogglePatch({ text: 'one\ntwo' }, 'bullet');
    expect(bullets).toEqual({ html: '<ul dir="auto"><li dir="ltr">one</li><li dir="ltr">two</li></ul>', text: 'one\ntwo' });
    const numbered = listTogglePatch({ text: 'one\ntwo', html: bullets.html as string }, 'number');
    expect(numbered.html).toBe('<ol dir="auto"><li dir="ltr">one</li><li dir="ltr">two</li></ol>');
    const plain = listTogglePatch({ text: 'one\ntwo', html: numbered.html as string }, 'number');
    expect(plain).toEqual({ html: undefined, text: 'one\ntwo' });
    expect('html' in plain).toBe(true);
  });

  it.each([
    ['empty text: one empty item', '', '<ul dir="auto"><li dir="auto"><br></li></ul>'],
    ['markup is escaped', 'a<b> & "c"', '<ul dir="auto"><li dir="ltr">a&lt;b&gt; &amp; &quot;c&quot;</li></ul>'],
    ['Arabic makes the list rtl; digits take the list direction', 'مرحبا\n12\nhi', '<ul dir="rtl"><li dir="rtl">مرحبا</li><li dir="rtl">12</li><li dir="ltr">hi</li></ul>'],
  ])('%s', (_name, text, html) => {
    expect(listTogglePatch({ text }, 'bullet').html).toBe(html);
  });

  it.each([
    ['text beside a list keeps its lines', 'Intro<ul><li>a</li><li>b</li></ul>Outro', 'Intro\na\nb\nOutro'],
    ['nested blocks give each line once', '<div>outer<div>inner</div></div><div>last</div>', 'outer\ninner\nlast'],
    ['a block beside a list', '<div>title</div><ol><li>x</li></ol>', 'title\nx'],
  ])('toggling a list: %s', (_name, html, lines) => {
    expect(listTogglePatch({ html, text: 'stale' }, 'number').text).toBe(lines);
  });
});

describe('htmlToPlainText', () => {
  it.each([
    ['editor lines with an empty one', '<div>a</div><div><br></div><div>b</div>', 'a\n\nb'],
    ['list items, empty item kept', '<ul><li>a</li><li><br></li><li>c</li></ul>', 'a\n\nc'],
    ['inline markup only', ' <b>bold</b> text\n\n\n\nend ', 'bold text\n\nend'],
    ['text after a line break outside blocks', 'first<br>second<div>third</div>', 'first\nsecond\nthird'],
  ])('%s', (_name, html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });
});

describe('links', () => {
  it.each([
    ['example.com', 'https://example.com/'],
    ['example.com/path?q=1', 'https://example.com/path?q=1'],
    ['  HTTP://Example.com/A  ', 'http://example.com/A'],
    ['mailto:someone@example.com', 'mailto:someone@example.com'],
    ['javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['ftp://example.com/file', null],
    // The sanitizer refuses links that carry credentials, so the toolbar does too.
    ['https://user:secret@example.com/', null],
    ['user@example.com', null],
    ['', null],
  ])('normalizeLink(%j) gives %j', (input, link) => {
    expect(normalizeLink(input)).toBe(link);
  });

  it('links plain text, escaping it and the address', () => {
    expect(linkPatch({ text: 'a <b>' }, 'example.com/?a=1&b="2"')).toEqual({
      html: '<a href="https://example.com/?a=1&amp;b=%222%22" target="_blank" rel="noopener noreferrer">a &lt;b&gt;</a>',
    });
    expect(linkPatch({ text: '' }, 'example.com')?.html).toBe(
      '<a href="https://example.com/" target="_blank" rel="noopener noreferrer">https://example.com/</a>',
    );
    expect(linkPatch({ text: 'x' }, 'javascript:alert(1)')).toBeNull();
  });

  it('replaces a link the text already holds', () => {
    const first = linkPatch({ text: 'site', html: '<b>site</b> and more' }, 'old.example')!;
    const second = linkPatch({ text: 'site', html: first.html as string }, 'new.example')!;
    const shown = document.createElement('div');
    shown.innerHTML = sanitizeHtml(second.html);
    const links = shown.querySelectorAll('a');
    expect(links).toHaveLength(1);
    expect(links[0].getAttribute('href')).toBe('https://new.example/');
    expect(links[0].innerHTML).toBe('<b>site</b> and more');
  });
});

describe('size field', () => {
  it.each([
    ['24', 24],
    ['500', 200],
    ['', 8],
    ['7', 8],
    ['abc', 8],
  ])('%j sets %i', (text, size) => {
    expect(fontSizeFromField(text)).toBe(size);
  });
});

describe('placement', () => {
  it('stands above the item, or 12 pixels below it near the top of the window', () => {
    expect(textToolbarPlacement({ x: 0, y: 200, w: 200, h: 60 }, 0, 0, 1)).toEqual({ x: 100, y: 148 });
    expect(textToolbarPlacement({ x: 0, y: 100, w: 200, h: 60 }, 0, 0, 1)).toEqual({ x: 100, y: 172 });
    // Missing sizes count as 240 x 60; the camera scales and moves the box.
    expect(textToolbarPlacement({ x: 10, y: 100, w: 0, h: 0 }, 50, 100, 2)).toEqual({ x: 310, y: 248 });
  });
});

describe('escapeHtml', () => {
  it('escapes the four characters and leaves single quotes', () => {
    expect(escapeHtml(`<a href="x">'&'</a>`)).toBe(`&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;`);
  });
});
