// Ink on coloured fills. Two rules on purpose: cards and notes switch to
// light ink a little earlier (perceived brightness under 0.45) than shape
// labels and the exporter, which split at the middle (128 of 255).
import type { Theme } from './types';

const DARK_INK = '#18181b';
const LIGHT_INK = '#f4f4f5';

function hexDigits(color: string): string | null {
  const rest = color.replace('#', '');
  if (rest.length === 3) return rest[0] + rest[0] + rest[1] + rest[1] + rest[2] + rest[2];
  if (rest.length === 6) return rest;
  return null;
}

/**
 * Whether light ink reads better on `color`. A colour that does not parse
 * (missing, "transparent", a name, a broken hex) counts as light.
 */
export function isDarkColor(color: string | null | undefined): boolean {
  if (!color || color === 'transparent') return false;
  const hex = hexDigits(color);
  if (hex === null) return false;
  const r = parseInt(hex.slice(0, 2), 16);
  const g = parseInt(hex.slice(2, 4), 16);
  const b = parseInt(hex.slice(4, 6), 16);
  if (Number.isNaN(r) || Number.isNaN(g) || Number.isNaN(b)) return false;
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 < 0.45;
}

/** The label colour on a fill; without a usable fill the theme's own text colour. */
export function textColorOnFill(fill: string | null | undefined, theme: Theme | string): string {
  const themeInk = theme === 'light' ? DARK_INK : LIGHT_INK;
  if (!fill || fill === 'none' || fill === 'transparent') return themeInk;
  const rest = fill.replace('#', '').trim();
  if (rest.length !== 3 && rest.length !== 6) return themeInk;
  const hex = rest.length === 3 ? rest[0] + rest[0] + rest[1] + rest[1] + rest[2] + rest[2] : rest;
  const channel = (at: number) => {
    const v = parseInt(hex.slice(at, at + 2), 16);
    return Number.isNaN(v) ? 0 : v;
  };
  const brightness = (299 * channel(0) + 587 * channel(2) + 114 * channel(4)) / 1000;
  return brightness >= 128 ? DARK_INK : LIGHT_INK;
}
