import { describe, expect, it } from 'vitest';
import { isOpaqueColor } from './covering';

describe('which background colours hide what is under them', () => {
  it.each([
    ['#fef08a', true],
    ['#FFF', true],
    ['#fef08aff', true],
    ['#fffF', true],
    ['#fef08a80', false],
    ['#fff8', false],
    ['rgb(254, 240, 138)', true],
    ['rgb(254 240 138)', true],
    ['rgba(254, 240, 138, 1)', true],
    ['rgb(254 240 138 / 100%)', true],
    ['rgba(254, 240, 138, 0.99)', false],
    ['rgb(254 240 138 / 50%)', false],
    ['hsl(50deg 97% 77%)', true],
    ['hsla(50, 97%, 77%, 0.5)', false],
    ['transparent', false],
    // Only the engine can tell what these are: they never count as opaque.
    ['white', false],
    ['var(--note)', false],
    ['#ggg', false],
    ['', false],
    [5, false],
    [null, false],
  ])('%s: %s', (color, opaque) => {
    expect(isOpaqueColor(color)).toBe(opaque);
  });
});
