import { describe, expect, it } from 'vitest';
import { isDarkColor, textColorOnFill } from './colors';

describe('isDarkColor', () => {
  it.each([
    ['#808080', false], // 128 / 255 is above 0.45
    ['#666666', true],
    ['#737373', false], // 0.451: just above the line
    ['#727272', true], // 0.447: just below it
    ['#27272a', true],
    ['#fef08a', false],
    ['#b289ef', false],
    ['#000', true], // three digits are doubled
    ['#fff', false],
    ['27272a', true], // the "#" is optional
    [undefined, false],
    [null, false],
    ['', false],
    ['transparent', false],
    ['black', false], // names do not parse
    ['#12345', false], // neither 3 nor 6 digits
    ['#0000000', false],
    ['#zzzzzz', false],
  ] as const)('%s -> %s', (color, dark) => {
    expect(isDarkColor(color)).toBe(dark);
  });
});

describe('textColorOnFill', () => {
  it.each([
    ['#ffffff', 'dark', '#18181b'],
    ['#ffffff', 'light', '#18181b'],
    ['#000', 'light', '#f4f4f5'],
    ['#000', 'dark', '#f4f4f5'],
    ['#808080', 'dark', '#18181b'], // exactly 128 counts as light
    ['#7f7f7f', 'light', '#f4f4f5'],
    ['#b289ef', 'dark', '#18181b'],
    ['#27272a', 'light', '#f4f4f5'],
    [' #ffffff ', 'dark', '#18181b'], // the first "#" goes wherever it stands, then the rest is trimmed
    ['#ffffff00', 'light', '#18181b'], // eight digits: the theme decides
    ['#ffffff00', 'dark', '#f4f4f5'],
    ['#gg0000', 'light', '#f4f4f5'], // unreadable channels count as 0
    ['none', 'light', '#18181b'],
    ['none', 'dark', '#f4f4f5'],
    ['transparent', 'light', '#18181b'],
    [undefined, 'dark', '#f4f4f5'],
    ['#abcd', 'light', '#18181b'],
    ['#abcd', 'dark', '#f4f4f5'],
  ] as const)('%j on %s -> %s', (fill, theme, ink) => {
    expect(textColorOnFill(fill, theme)).toBe(ink);
  });
});
