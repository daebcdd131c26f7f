import { afterEach, describe, expect, it, vi } from 'vitest';
import { acceptedLink, sanitizeHtml, sanitizeStyle } from './sanitize';

// Parses the cleaned markup again and collects everything that could run
// code or leave the text box, so a case fails on the danger itself and not
// only on an exact string.
function dangers(clean: string): string[] {
  const doc = new DOMParser().parseFromString(clean, 'text/html');
  const found: string[] = [];
  for (const el of Array.from(doc.body.querySelectorAll('*'))) {
    const tag = el.tagName.toLowerCase();
    if (!['b', 'strong', 'i', 'em', 'u', 's', 'strike', 'span', 'div', 'p', 'br', 'a', 'ul', 'ol', 'li'].includes(tag)) {
      found.push(`element ${tag}`);
    }
    for (const attr of Array.from(el.attributes)) {
      if (attr.name.startsWith('on')) found.push(`handler ${attr.name}`);
      if (attr.name === 'href' && !/^(https?:\/\/[^/@]+(\/|$)|mailto:|[^:/\\]+($|\/))/i.test(attr.value)) {
        found.push(`href ${attr.value}`);
      }
      if (attr.name === 'style' && /position|url|expression|\\|@import|binding|behavior/i.test(attr.value)) {
        found.push(`style ${attr.value}`);
      }
    }
  }
  return found;
}

describe('sanitizeHtml against hostile markup', () => {
  // A null result: how the parser reads the input differs between engines;
  // only the absence of anything dangerous is checked.
  const hostile: Array<[string, string, string | null]> = [
    ['script element', '<b>x</b><script>alert(1)</script>', '<b>x</b>'],
    ['script with odd case', '<ScRiPt>alert(1)</sCrIpT>ok', 'ok'],
    ['event handler on allowed element', '<p onclick="alert(1)" style="color:red;position:fixed">t</p>', '<p style="color: red">t</p>'],
    ['handler in upper case', '<b ONMOUSEOVER="alert(1)" title="t">x</b>', '<b>x</b>'],
    ['img onerror (not allowed, no content)', 'a<img src=x onerror="alert(1)">b', 'ab'],
    ['javascript: link', '<a href="javascript:alert(1)" target="_blank" rel="opener">x</a>', '<a>x</a>'],
    ['javascript: with a line break', '<a href="java\nscript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript: with a tab', '<a href="jav\tascript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript: with entity-encoded tab and colon', '<a href="jav&#x09;ascript&colon;alert(1)">x</a>', '<a>x</a>'],
    ['javascript: fully entity-encoded', '<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)">x</a>', '<a>x</a>'],
    ['javascript: behind a leading control character', '<a href="\u0001javascript:alert(1)">x</a>', '<a>x</a>'],
    ['vbscript link', '<a href="vbscript:msgbox(1)">x</a>', '<a>x</a>'],
    ['data: link', '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>', '<a>x</a>'],
    ['protocol-relative link', '<a href="//evil.example/x">x</a>', '<a>x</a>'],
    ['protocol-relative with a backslash', '<a href="/\\evil.example/x">x</a>', '<a>x</a>'],
    ['protocol-relative with two backslashes', '<a href="\\\\evil.example">x</a>', '<a>x</a>'],
    ['protocol-relative with white space inside', '<a href="/ /evil.example">x</a>', '<a>x</a>'],
    ['link with user name', '<a href="https://user@evil.example/">x</a>', '<a>x</a>'],
    ['link with user and password', '<a href="http://user:pw@evil.example/">x</a>', '<a>x</a>'],
    ['ftp link', '<a href="ftp://files.example/">x</a>', '<a>x</a>'],
    ['style with url()', '<span style="background-color: url(https://evil.example/t)">x</span>', '<span>x</span>'],
    ['style with expression()', '<div style="color: expression(alert(1))">x</div>', '<div>x</div>'],
    ['style with CSS escape', '<span style="color: r\\65 d">x</span>', '<span>x</span>'],
    ['style with comment', '<span style="font-size: 1/**/2px">x</span>', '<span>x</span>'],
    ['style with @import', '<span style="font-family: @import">x</span>', '<span>x</span>'],
    ['style with -moz-binding', '<span style="-moz-binding: url(x); color: blue">x</span>', '<span style="color: blue">x</span>'],
    ['position fixed overlay', '<div style="position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:99999">x</div>', '<div>x</div>'],
    ['entity-hidden url()', '<span style="color: &#117;rl(x)">x</span>', '<span>x</span>'],
    ['svg with script', '<svg><script>alert(1)</script><a href="javascript:x">t</a></svg>ok', 'ok'],
    ['svg onload', '<svg onload="alert(1)"></svg>ok', 'ok'],
    ['math with mglyph style trick', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>ok', 'ok'],
    ['foreignObject outside svg', '<foreignObject><b>x</b></foreignObject>ok', 'ok'],
    ['iframe', 'a<iframe src="https://evil.example" srcdoc="<script>alert(1)</script>"></iframe>b', 'ab'],
    ['object and embed', '<object data="x.swf"></object><embed src="x.swf">ok', 'ok'],
    ['form with controls', '<form action="https://evil.example"><input name="p"><button>go</button></form>ok', 'ok'],
    ['form nested in text', 'a<form><b>b</b></form>c', 'ac'],
    ['noscript mutation', '<noscript><p title="</noscript><img src=x onerror=alert(1)>">', null],
    ['template content', '<template><img src=x onerror=alert(1)></template>ok', 'ok'],
    ['base and meta', '<base href="https://evil.example/"><meta http-equiv="refresh" content="0;url=x">ok', 'ok'],
    ['unknown element keeps content', '<b>x</b><script>y</script><custom>z</custom>', '<b>x</b>z'],
    ['dir value outside the three', '<div dir="rtl&quot; onclick=x">x</div>', '<div>x</div>'],
  ];

  it.each(hostile)('%s', (_name, input, expected) => {
    const clean = sanitizeHtml(input);
    if (expected !== null) expect(clean).toBe(expected);
    expect(dangers(clean)).toEqual([]);
    expect(clean).not.toMatch(/onerror|alert\(1\)|javascript|evil/i);
  });
});

describe('sanitizeHtml keeps what the editor writes', () => {
  const kept: Array<[string, string, string]> = [
    ['formatting', '<b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><s>f</s><strike>g</strike>', '<b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><s>f</s><strike>g</strike>'],
    ['blocks and breaks', '<div>one</div><div><br></div><p>two</p>', '<div>one</div><div><br></div><p>two</p>'],
    ['lists with directions', '<ol dir=" RTL "><li dir="rtl" value="3">مرحبا</li></ol>', '<ol dir="rtl"><li dir="rtl">مرحبا</li></ol>'],
    ['allowed styles', '<span style="color: #ff0000; font-size: 12px; font-weight: 700; text-decoration: underline line-through">x</span>', '<span style="color: #ff0000; font-size: 12px; font-weight: 700; text-decoration: underline line-through">x</span>'],
    ['rgb colour and family', '<span style="background-color: rgba(1, 2, 3, .5); font-family: \'Noto Sans\', serif">x</span>', '<span style="background-color: rgba(1, 2, 3, .5); font-family: \'Noto Sans\', serif">x</span>'],
    ['https link in upper case', '<a href="HTTPS://example.com/a" target="_BLANK" title="t">x</a>', '<a href="HTTPS://example.com/a" target="_blank" rel="noopener noreferrer">x</a>'],
    ['mailto link', '<a href="mailto:someone@example.com">x</a>', '<a href="mailto:someone@example.com" rel="noopener noreferrer">x</a>'],
    ['relative link, target _self dropped', '<a href="notes/page" target="_self">x</a>', '<a href="notes/page" rel="noopener noreferrer">x</a>'],
    ['comments stay', 'a<!-- note -->b', 'a<!-- note -->b'],
  ];

  it.each(kept)('%s', (_name, input, expected) => {
    expect(sanitizeHtml(input)).toBe(expected);
  });

  it('returns "" for empty and non-text input', () => {
    for (const input of ['', null, undefined, 42, { toString: () => '<b>x</b>' }]) {
      expect(sanitizeHtml(input)).toBe('');
    }
  });
});

describe('sanitizeHtml is stable', () => {
  // Markup the parser repairs differently on the second reading: a block
  // left inside a paragraph once the quirks-mode table around it is unwrapped,
  // and a link nested in a link once the table between them is gone.
  const unstable = [
    '<p><table><tr><td><div>x</div></td></tr></table></p>',
    '<a href="https://a.example/"><table><tr><td><a href="https://b.example/">in</a></td></tr></table></a>',
    '<ul><li><p><table><td><ul><li>deep</li></ul></td></table></p></li></ul>',
    '<p><form><p>inner</p></form></p><b><i>mis</b>nested</i>',
    '<div><span><table><caption><div>c</div></caption></table></span></div>',
  ];

  it.each(unstable)('cleaning twice equals cleaning once: %s', (input) => {
    const once = sanitizeHtml(input);
    expect(sanitizeHtml(once)).toBe(once);
    expect(dangers(once)).toEqual([]);
  });

  it('answers "" for markup that never settles instead of a result that changes again', () => {
    // A parser whose reading never repeats itself: each pass adds a new mark.
    const realParse = DOMParser.prototype.parseFromString;
    let reading = 0;
    vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(function (this: DOMParser, text, type) {
      const doc = realParse.call(this, text, type);
      doc.body.append(doc.createTextNode(`#${(reading += 1)}`));
      return doc;
    });
    expect(sanitizeHtml('<b>x</b>')).toBe('');
    expect(reading).toBeGreaterThan(3);
  });

  it('the hostile table is stable too', () => {
    const inputs = [
      '<a href="java&#x0A;script:alert(1)">x</a><svg><p><style><img src=x onerror=alert(1)></style></p></svg>',
      '<span style="color:red"><custom><b onclick=x>t</b></custom></span>',
    ];
    for (const input of inputs) {
      const once = sanitizeHtml(input);
      expect(sanitizeHtml(once)).toBe(once);
    }
  });
});

describe('sanitizeHtml fails closed', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('returns "" when there is no HTML parser at all', () => {
    vi.stubGlobal('DOMParser', undefined);
    vi.stubGlobal('document', undefined);
    expect(sanitizeHtml('<b>plain</b>')).toBe('');
    expect(sanitizeHtml('<img src=x onerror=alert(1)>')).toBe('');
  });

  it('still cleans through an inert document when only DOMParser is missing', () => {
    vi.stubGlobal('DOMParser', undefined);
    expect(sanitizeHtml('<b onclick="x">a</b><script>b</script>')).toBe('<b>a</b>');
  });

  it('returns "" when cleaning throws', () => {
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(() => {
      throw new Error('parser broke');
    });
    expect(sanitizeHtml('<b>x</b>')).toBe('');
    expect(parse).toHaveBeenCalled();
  });
});

describe('sanitizeStyle', () => {
  const cases: Array<[string, string]> = [
    ['color:red;position:fixed', 'color: red'],
    ['font-size: 12px', 'font-size: 12px'],
    ['font-size: 12 px', ''],
    ['color: red !important', ''],
    ['font-weight: Bold', ''],
    ['font-weight: 450', ''],
    ['FONT-STYLE: italic', 'font-style: italic'],
    ['color: #12', ''],
    ['color: #123456789', ''],
    ['color: rgb(1,2,3); color: rgb(1,2,3) x', 'color: rgb(1,2,3)'],
    ['color: hsl(var(--x))', ''],
    ['text-align: center; line-height: 1.5; letter-spacing: .1em', 'text-align: center; line-height: 1.5; letter-spacing: .1em'],
    ['text-decoration: underline blink', ''],
    ['font-family: a;b', 'font-family: a'],
    ['no colon here; color blue', ''],
    ['font-family: x/*y*/', ''],
    ['font-family: "a" \\2c', ''],
  ];
  it.each(cases)('%s', (input, expected) => {
    expect(sanitizeStyle(input)).toBe(expected);
  });
});

describe('acceptedLink', () => {
  it.each([
    ['https://example.com/x', 'https://example.com/x'],
    [' https://exa mple.com/ ', 'https://example.com/'],
    ['#section', '#section'],
    ['?q=1', '?q=1'],
    ['notes:page', null],
    ['https:', null],
    ['', null],
    ['   ', null],
  ])('%j -> %j', (input, expected) => {
    expect(acceptedLink(input)).toBe(expected);
  });
});
