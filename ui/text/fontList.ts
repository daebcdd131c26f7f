// The font families the font menu offers: the host's installed fonts, else the
// browser's local font access, else a built-in list of common families. The
// answer is kept for as long as the page lives.
import { invoke, isDesktopHost } from '../shell/hostBridge';

export type FontListSource = 'host' | 'browser' | 'fallback';

export interface FontListResult {
  fonts: string[];
  source: FontListSource;
}

export const fallbackFontFamilies: readonly string[] = [
  'Arial', 'Arial Black', 'Bahnschrift', 'Calibri', 'Cambria', 'Candara', 'Comic Sans MS', 'Consolas', 'Constantia',
  'Corbel', 'Courier New', 'Ebrima', 'Franklin Gothic Medium', 'Gabriola', 'Gadugi', 'Georgia', 'Impact', 'Ink Free',
  'Lucida Console', 'Lucida Sans Unicode', 'Malgun Gothic', 'Marlett', 'Microsoft Sans Serif', 'Mongolian Baiti',
  'MS Gothic', 'Palatino Linotype', 'Segoe Print', 'Segoe Script', 'Segoe UI', 'SimSun', 'Sitka Text', 'Sylfaen',
  'Tahoma', 'Times New Roman', 'Trebuchet MS', 'Verdana', 'Yu Gothic', 'Cairo', 'Tajawal', 'Almarai', 'Noto Sans',
  'Noto Sans Arabic', 'Roboto', 'Open Sans', 'Lato', 'Montserrat', 'Poppins', 'Inter', 'Playfair Display', 'Raleway',
];

const fontNameOrder = new Intl.Collator('en');

/** Cleans white space, drops empty names and later case-insensitive repeats, sorts for people. */
export function normalizeFontList(names: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of names) {
    if (typeof raw !== 'string') continue;
    const name = raw.replace(/\s+/g, ' ').trim();
    if (!name) continue;
    const key = name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  // A fixed collator: the page's own string comparison follows the process
  // locale, and under POSIX that puts "B" before "a".
  return out.sort(fontNameOrder.compare);
}

export async function readSystemFonts(): Promise<string[]> {
  if (!isDesktopHost()) return [];
  try {
    const fonts = await invoke<unknown>('list_system_fonts');
    return Array.isArray(fonts) ? fonts.filter((f): f is string => typeof f === 'string') : [];
  } catch {
    return [];
  }
}

interface LocalFontData {
  family: string;
}

export async function readBrowserFonts(): Promise<string[]> {
  const query = (window as unknown as { queryLocalFonts?: () => Promise<LocalFontData[]> }).queryLocalFonts;
  if (typeof query !== 'function') return [];
  try {
    const entries = await query.call(window);
    return entries.map((e) => e.family).filter((f): f is string => typeof f === 'string');
  } catch {
    return [];
  }
}

let cache: FontListResult = { fonts: [], source: 'fallback' };
// The newest load started. Loads run one after another, so the last one asked
// for is the last to write the cache: an older answer can never replace a
// refresh's. A plain load joins the one in flight.
let latest: Promise<FontListResult> | null = null;

export function loadFontList(force = false): Promise<FontListResult> {
  if (!force && cache.fonts.length > 0 && !latest) return Promise.resolve({ ...cache });
  if (!force && latest) return latest;
  const previous = latest ? latest.catch(() => null) : Promise.resolve(null);
  const load: Promise<FontListResult> = previous.then(readSources).finally(() => {
    if (latest === load) latest = null;
  });
  latest = load;
  return load;
}

async function readSources(): Promise<FontListResult> {
  const system = await readSystemFonts();
  if (system.length > 0) {
    cache = { fonts: normalizeFontList(system), source: 'host' };
  } else {
    const browser = await readBrowserFonts();
    cache =
      browser.length > 0
        ? { fonts: normalizeFontList(browser), source: 'browser' }
        : { fonts: normalizeFontList(fallbackFontFamilies), source: 'fallback' };
  }
  return { ...cache };
}

/** Empties the page's font list cache (tests start each case from nothing). */
export function resetFontListCache(): void {
  cache = { fonts: [], source: 'fallback' };
}

/** A family name as one entry of a CSS font-family list, with a generic fallback. */
export function cssFontFamily(family: string): string {
  // A quoted CSS string: commas, digits and quotes in a name ("Courier 10,12,15")
  // stay part of the one family instead of splitting or voiding the list.
  return `"${family.replace(/[\\"]/g, (c) => `\\${c}`).replace(/[\n\r\f]/g, ' ')}", sans-serif`;
}
