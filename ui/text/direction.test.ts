import { describe, expect, it } from 'vitest';
import { applyListDirections, detectTextDirection, hasArabicScript } from './direction';

describe('detectTextDirection', () => {
  it.each([
    ['Arabic', 'مرحبا بالعالم', 'rtl'],
    ['Arabic after digits', '123 مرحبا', 'rtl'],
    ['Arabic presentation forms', '\uFEFB', 'rtl'],
    ['Arabic supplement', '\u0750', 'rtl'],
    ['Latin', 'Hello', 'ltr'],
    ['Latin in brackets', '(Hello)', 'ltr'],
    ['mixed, Arabic first', 'سلام Hello', 'rtl'],
    ['mixed, Latin first', 'Hello سلام', 'ltr'],
    // Only Arabic script and Latin decide; "auto" leaves Hebrew to the browser.
    ['Hebrew', 'שלום', 'auto'],
    ['Hebrew before Latin', 'שלום world', 'ltr'],
    ['Greek and Cyrillic', 'αβγ где', 'auto'],
    ['digits only', '123', 'auto'],
    ['Arabic-Indic digits only', '١٢٣', 'rtl'],
    ['punctuation and marks', '\u200F...!? -', 'auto'],
    ['empty', '', 'auto'],
    ['emoji before Latin', '\u{1F600} ok', 'ltr'],
  ])('%s', (_name, text, dir) => {
    expect(detectTextDirection(text)).toBe(dir);
  });
});

describe('hasArabicScript', () => {
  it.each([
    ['abc ع', true],
    ['\uFDFD', true],
    ['\u08A0', true],
    ['abc \u05D0', false],
    ['\u06FF', true],
    ['\u0700', false],
    ['', false],
  ])('%j -> %s', (text, expected) => {
    expect(hasArabicScript(text)).toBe(expected);
  });
});

describe('applyListDirections', () => {
  function root(html: string): HTMLElement {
    const el = document.createElement('div');
    el.innerHTML = html;
    return el;
  }

  it('gives every item its own direction and the list its first decided one', () => {
    const el = root('<ul><li>123</li><li>مرحبا</li><li>Hello</li></ul><ol dir="rtl"><li>One</li></ol>');
    applyListDirections(el);
    expect(el.innerHTML).toBe(
      '<ul dir="rtl"><li dir="auto">123</li><li dir="rtl">مرحبا</li><li dir="ltr">Hello</li></ul>' +
        '<ol dir="ltr"><li dir="ltr">One</li></ol>',
    );
  });

  it('falls back to the whole text when no item decides', () => {
    const el = root('<p>نص</p><ul><li>1</li><li><br></li></ul>');
    applyListDirections(el);
    expect(el.querySelector('ul')!.getAttribute('dir')).toBe('rtl');
    const digits = root('<ul><li>1</li></ul>');
    applyListDirections(digits);
    expect(digits.innerHTML).toBe('<ul dir="auto"><li dir="auto">1</li></ul>');
  });

  it('treats nested lists on their own and leaves other elements alone', () => {
    const el = root('<ul><li>Top<ol><li>داخل</li></ol></li></ul><div dir="rtl">x</div>');
    applyListDirections(el);
    expect(el.querySelector('ol')!.getAttribute('dir')).toBe('rtl');
    expect(el.querySelector('ul')!.getAttribute('dir')).toBe('ltr');
    expect(el.querySelector('div')!.getAttribute('dir')).toBe('rtl');
  });
});
