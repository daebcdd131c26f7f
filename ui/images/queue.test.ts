import { describe, expect, it } from 'vitest';
import { addQueueImageUrl, addQueueText, normalizeQueueText, normalizeQueueUrl, type QueueText } from './queue';

describe('addQueueImageUrl', () => {
  const queued = ['https://img.example/cat.png', 'data:image/webp;base64,AAAA'];

  it.each([
    ['a blob URL in capitals', 'BLOB:nuvra://localhost/1234', 'blob'],
    ['the same URL with a fragment', 'https://img.example/cat.png#top', 'dup'],
    ['the same URL in other letter case', 'HTTPS://IMG.EXAMPLE/CAT.PNG', 'dup'],
    ['the same URL with its default port and a dot segment', 'https://img.example:443/a/../cat.png', 'dup'],
    ['the same data URL', 'data:image/webp;base64,AAAA', 'dup'],
  ])('refuses %s', (_, url, reason) => {
    const result = addQueueImageUrl(queued, url);
    expect(result).toEqual({ ok: false, reason, images: queued });
  });

  it('puts a new URL first, as it came', () => {
    expect(addQueueImageUrl(queued, 'https://img.example/Dog.png#x')).toEqual({
      ok: true,
      images: ['https://img.example/Dog.png#x', ...queued],
    });
  });

  it('the 501st distinct URL pushes the oldest out', () => {
    const full = Array.from({ length: 500 }, (_, i) => `https://img.example/${i}.png`);
    const result = addQueueImageUrl(full, 'https://img.example/new.png');
    expect(result.ok).toBe(true);
    expect(result.images).toHaveLength(500);
    expect(result.images[0]).toBe('https://img.example/new.png');
    expect(result.images[499]).toBe('https://img.example/498.png');
  });
});

describe('addQueueText', () => {
  const texts: QueueText[] = [{ text: 'Hello  World', url: 'https://a.example/', ts: 1 }];

  it.each([
    ['blanks only', ' \n\t ', 'https://a.example/', 'empty'],
    ['the same snippet from the same page, other spacing and case', 'hello\n\tworld', 'https://a.example/', 'dup'],
  ])('refuses %s', (_, text, page, reason) => {
    expect(addQueueText(texts, text, page)).toEqual({ ok: false, reason, texts });
  });

  it('takes the same snippet from another page, with blanks collapsed', () => {
    const result = addQueueText(texts, '  hello\n\n world ', 'https://b.example/');
    expect(result.ok).toBe(true);
    expect(result.texts[0]).toMatchObject({ text: 'hello world', url: 'https://b.example/' });
    expect(result.texts).toHaveLength(2);
  });

  it('keeps the first 2000 characters; a missing page is empty', () => {
    const result = addQueueText([], 'x'.repeat(2500));
    expect(result.ok && result.texts[0].text.length).toBe(2000);
    expect(result.texts[0].url).toBe('');
  });
});

describe('comparison keys', () => {
  it.each([
    [normalizeQueueUrl, 'https://a.example/x.png#f', 'https://a.example/x.png'],
    [normalizeQueueUrl, 'pics/x.png', 'http://queue.invalid/pics/x.png'],
    [normalizeQueueUrl, 42, ''],
    [normalizeQueueText, '  A\n\tB  ', 'a b'],
    [normalizeQueueText, null, ''],
  ])('%o(%o) is %o', (fn, value, key) => {
    expect((fn as (v: unknown) => string)(value)).toBe(key);
  });
});
