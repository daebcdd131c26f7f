import { describe, expect, it } from 'vitest';
import { exportFileBaseName } from './fileNames';

describe('exportFileBaseName', () => {
  it.each([
    ['Trip: Paris / 2024!', 'Trip Paris  2024'],
    ['', 'Nuvra'],
    [undefined, 'Nuvra'],
    ['///', 'Nuvra'],
    ['../../etc/passwd', 'etcpasswd'],
    ['  Café – Moodboard_v2 ', 'Café  Moodboard_v2'],
    ['x'.repeat(100), 'x'.repeat(80)],
    ['a\\b\u0000c', 'abc'],
  ])('%j gives %j', (title, name) => {
    expect(exportFileBaseName(title)).toBe(name);
  });
});
