// Writing direction of Arabic-script and Latin text. Only those two scripts
// decide; digits, punctuation and every other script leave the answer open.

export type TextDirection = 'ltr' | 'rtl' | 'auto';

function isArabicCode(code: number): boolean {
  return (
    (code >= 0x0600 && code <= 0x06ff) ||
    (code >= 0x0750 && code <= 0x077f) ||
    (code >= 0x08a0 && code <= 0x08ff) ||
    (code >= 0xfb50 && code <= 0xfdff) ||
    (code >= 0xfe70 && code <= 0xfeff)
  );
}

function isLatinCode(code: number): boolean {
  return (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
}

export function hasArabicScript(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    if (isArabicCode(text.charCodeAt(i))) return true;
  }
  return false;
}

export function detectTextDirection(text: string): TextDirection {
  // Every deciding character lies in the Basic Multilingual Plane, so code
  // units are enough; surrogate halves never match either range.
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (isArabicCode(code)) return 'rtl';
    if (isLatinCode(code)) return 'ltr';
  }
  return 'auto';
}

/** Gives every list, and every item directly in it, the direction of its own text. */
export function applyListDirections(root: Element): void {
  for (const list of Array.from(root.querySelectorAll('ul, ol'))) {
    let listDir: TextDirection = 'auto';
    for (const child of Array.from(list.children)) {
      if (child.tagName.toUpperCase() !== 'LI') continue;
      const dir = detectTextDirection(child.textContent ?? '');
      setDir(child, dir);
      if (listDir === 'auto') listDir = dir;
    }
    if (listDir === 'auto') listDir = detectTextDirection(root.textContent ?? '');
    setDir(list, listDir);
  }
}

// Leaves an attribute that is already right alone, so applying the
// directions again changes nothing in the markup.
function setDir(el: Element, dir: TextDirection): void {
  if (el.getAttribute('dir') !== dir) el.setAttribute('dir', dir);
}
