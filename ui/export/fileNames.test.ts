import { describe, expect, it } from 'vitest';
import { boardFileName, exportFileBaseName } from './fileNames';

describe('exportFileBaseName', () => {
  it.each([
    ['Trip: Paris / 2024!', 'Trip Paris  2024'],
    ['', 'Nuvra'],
    [undefined, 'Nuvra'],
    ['///', 'Nuvra'],
    ['  Café – Moodboard_v2 ', 'Café  Moodboard_v2'],
    ['../../etc/passwd', 'etcpasswd'],
    ['Ünïcode Board 日本', 'Ünïcode Board 日本'],
    ['a\\b\0c\nd', 'abcd'],
    ['x'.repeat(120), 'x'.repeat(80)],
  ])('%j gives %j', (title, expected) => {
    expect(exportFileBaseName(title as string)).toBe(expected);
  });
});

describe('boardFileName', () => {
  it.each([
    ['Spring Ideas', 'spring-ideas-board.json'],
    ['My  Board', 'my-board-board.json'],
    ['Untitled', 'untitled-board.json'],
    // Path characters never reach the proposed name.
    ['Plans / Q3', 'plans-q3-board.json'],
    ['..', 'nuvra-board.json'],
    ['a/../../b', 'ab-board.json'],
  ])('%j saves as %j', (title, expected) => {
    expect(boardFileName(title)).toBe(expected);
  });
});
