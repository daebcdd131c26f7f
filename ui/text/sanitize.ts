// The one gate through which rich text enters the page. Stored markup is kept
// exactly as the editor wrote it; every display cleans it again here.

/** Elements that survive cleaning (upper-case tag names). */
export const allowedRichTextTags: ReadonlySet<string> = new Set([
  'B', 'STRONG', 'I', 'EM', 'U', 'S', 'STRIKE', 'SPAN', 'DIV', 'P', 'BR', 'A', 'UL', 'OL', 'LI',
]);

/** Elements removed together with everything inside them. */
export const removedRichTextTags: ReadonlySet<string> = new Set([
  'SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'EMBED', 'SVG', 'MATH', 'NOSCRIPT', 'TEMPLATE', 'AUDIO',
  'VIDEO', 'SOURCE', 'TRACK', 'CANVAS', 'PORTAL', 'FOREIGN_OBJECT', 'FOREIGNOBJECT', 'ANNOTATION-XML',
  'BASE', 'LINK', 'META', 'FORM', 'INPUT', 'BUTTON', 'TEXTAREA', 'SELECT', 'OPTION', 'ISINDEX',
  'FRAME', 'FRAMESET', 'APPLET', 'MARQUEE',
]);

const SVG_NS = 'http://www.w3.org/2000/svg';
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';

const colorValue = /^(?:[A-Za-z]+|#[0-9A-Fa-f]{3,8}|(?:rgba?|hsla?)\([0-9,.\s%]*\))$/;
const lengthValue = /^[0-9.]+(?:px|em|rem|%|pt)?$/;

/** Style properties that may survive, each with the rule its (trimmed) value must match. */
export const allowedStyleProperties: ReadonlyMap<string, RegExp> = new Map([
  ['color', colorValue],
  ['background-color', colorValue],
  ['font-size', lengthValue],
  ['line-height', lengthValue],
  ['letter-spacing', lengthValue],
  ['font-weight', /^(?:normal|bold|bolder|lighter|[1-9]00)$/],
  ['font-style', /^(?:normal|italic|oblique)$/],
  ['text-decoration', /^(?:none|underline|line-through|overline)(?:\s+(?:none|underline|line-through|overline))*$/],
  ['text-align', /^(?:left|right|center|justify|start|end)$/],
  ['font-family', /^[A-Za-z0-9\s,'"-]+$/],
]);

const forbiddenStyleFragments = ['url(', 'expression(', 'javascript:', 'behavior:', '-moz-binding', '@import', '\\', '/*', '*/'];

/** The kept declarations of a style text as "name: value" joined by "; ", or "". */
export function sanitizeStyle(style: string): string {
  if (typeof style !== 'string' || style === '') return '';
  const kept: string[] = [];
  for (const part of style.split(';')) {
    const colon = part.indexOf(':');
    if (colon < 0) continue;
    const name = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).trim();
    const rule = allowedStyleProperties.get(name);
    if (!rule) continue;
    const lower = value.toLowerCase();
    if (forbiddenStyleFragments.some((f) => lower.includes(f))) continue;
    if (rule.test(value)) kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

const directionValues = new Set(['ltr', 'rtl', 'auto']);

// Any https origin of our own that nothing else uses; relative links are
// resolved against it only to learn whether they stay relative.
const relativeLinkBase = 'https://relative-link.nuvra.invalid/';

// Control characters, U+FFFD and white space are dropped before a link is
// judged, so "java\nscript:" cannot slip past the scheme check.
// eslint-disable-next-line no-control-regex
const linkNoise = /[\u0000-\u001F\u007F\uFFFD\s]/g;

/** The cleaned link when it may stay on an "a" element, else null. */
export function acceptedLink(href: string): string | null {
  const link = href.replace(linkNoise, '');
  if (link === '') return null;
  const colon = link.indexOf(':');
  const slash = link.indexOf('/');
  const hasScheme = colon >= 0 && (slash < 0 || colon < slash);
  if (hasScheme) {
    const scheme = link.slice(0, colon).toLowerCase();
    if (scheme !== 'http' && scheme !== 'https' && scheme !== 'mailto') return null;
    let url: URL;
    try {
      url = new URL(link);
    } catch {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'mailto:') return null;
    if (url.username !== '' || url.password !== '') return null;
    return link;
  }
  if (link.startsWith('//')) return null;
  let resolved: URL;
  try {
    resolved = new URL(link, relativeLinkBase);
  } catch {
    return null;
  }
  if (resolved.protocol !== 'http:' && resolved.protocol !== 'https:') return null;
  // "/\host" and "\\host" are read as "//host" by URL parsers: a relative
  // link must stay on the base origin, or it leads to another host.
  if (resolved.origin !== new URL(relativeLinkBase).origin) return null;
  return link;
}

function keepDirection(el: Element): void {
  const raw = el.getAttribute('dir');
  if (raw === null) return;
  const dir = raw.trim().toLowerCase();
  if (directionValues.has(dir)) el.setAttribute('dir', dir);
  else el.removeAttribute('dir');
}

function removeAttributesExcept(el: Element, keep: ReadonlySet<string>): void {
  for (const attr of Array.from(el.attributes)) {
    if (!keep.has(attr.name.toLowerCase())) el.removeAttribute(attr.name);
  }
}

const blockKeep = new Set(['style', 'dir']);
const listKeep = new Set(['dir']);
const linkKeep = new Set(['href', 'target', 'rel']);
const keepNothing: ReadonlySet<string> = new Set();

function cleanAllowedElement(el: Element, tag: string): void {
  for (const attr of Array.from(el.attributes)) {
    if (attr.name.toLowerCase().startsWith('on')) el.removeAttribute(attr.name);
  }
  switch (tag) {
    case 'SPAN':
    case 'DIV':
    case 'P': {
      removeAttributesExcept(el, blockKeep);
      keepDirection(el);
      const style = el.getAttribute('style');
      if (style !== null) {
        const clean = sanitizeStyle(style);
        if (clean === '') el.removeAttribute('style');
        else el.setAttribute('style', clean);
      }
      break;
    }
    case 'UL':
    case 'OL':
    case 'LI':
      removeAttributesExcept(el, listKeep);
      keepDirection(el);
      break;
    case 'A': {
      removeAttributesExcept(el, linkKeep);
      const link = acceptedLink(el.getAttribute('href') ?? '');
      if (link === null) {
        el.removeAttribute('href');
        el.removeAttribute('target');
        el.removeAttribute('rel');
        break;
      }
      el.setAttribute('href', link);
      el.setAttribute('rel', 'noopener noreferrer');
      const target = el.getAttribute('target');
      if (target !== null && target.toLowerCase() === '_blank') el.setAttribute('target', '_blank');
      else el.removeAttribute('target');
      break;
    }
    default:
      removeAttributesExcept(el, keepNothing);
  }
}

function cleanChildren(parent: Node): void {
  for (const child of Array.from(parent.childNodes)) cleanNode(child);
}

function cleanNode(node: Node): void {
  if (node.nodeType === 3 /* text */ || node.nodeType === 8 /* comment */) return;
  if (node.nodeType !== 1 /* element */) {
    node.parentNode?.removeChild(node);
    return;
  }
  const el = node as Element;
  const tag = el.tagName.toUpperCase();
  if (removedRichTextTags.has(tag) || el.namespaceURI === SVG_NS || el.namespaceURI === MATHML_NS) {
    el.remove();
    return;
  }
  if (!allowedRichTextTags.has(tag)) {
    cleanChildren(el);
    el.replaceWith(...Array.from(el.childNodes));
    return;
  }
  cleanAllowedElement(el, tag);
  cleanChildren(el);
}

// An inert document to parse into: nothing in it runs or loads.
function parseHtml(html: string): Document | null {
  if (typeof DOMParser === 'function') return new DOMParser().parseFromString(html, 'text/html');
  if (typeof document !== 'undefined' && document?.implementation) {
    const doc = document.implementation.createHTMLDocument('');
    doc.body.innerHTML = html;
    return doc;
  }
  return null;
}

function cleanOnce(html: string): string | null {
  const doc = parseHtml(html);
  if (!doc) return null;
  cleanChildren(doc.body);
  return doc.body.innerHTML;
}

// Markup that changes again when read back (misnested blocks the parser
// repairs differently the second time) is cleaned again until it is stable.
const maxPasses = 4;

/**
 * Cleaned rich text. Fails closed: with no HTML parser, on any error, or when
 * the markup does not settle, the answer is "" rather than anything unchecked.
 * The answer is always stable: cleaning it again returns it unchanged.
 */
export function sanitizeHtml(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  try {
    let current = html;
    for (let pass = 0; pass < maxPasses; pass += 1) {
      const next = cleanOnce(current);
      if (next === null) return '';
      if (next === current) return next;
      current = next;
    }
    return '';
  } catch {
    return '';
  }
}
