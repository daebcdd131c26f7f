import { describe, expect, it } from 'vitest';
import { fitWithin, prepareImage } from './prepareImage';

describe('preparation sizes', () => {
  it.each([
    [4000, 3000, 2560, 1920],
    [1000, 3000, 853, 2560],
    [3000, 3000, 2560, 2560],
    [6000, 4000, 2560, 1707],
    [2560, 100, 2560, 100],
    [100, 100, 100, 100],
  ])('%i x %i is drawn at %i x %i', (w, h, ww, wh) => {
    expect(fitWithin(w, h, 2560)).toEqual({ w: ww, h: wh });
  });
});

describe('SVG stays vector', () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>';

  it('an SVG data URL is answered unchanged', async () => {
    const url = `data:image/svg+xml;base64,${btoa(svg)}`;
    expect(await prepareImage(url)).toBe(url);
  });

  it('an SVG file is answered as its own SVG data URL', async () => {
    const answer = await prepareImage(new File([svg], 'big.svg', { type: 'image/svg+xml' }));
    expect(answer.startsWith('data:image/svg+xml')).toBe(true);
    expect(atob(answer.slice(answer.indexOf(',') + 1))).toBe(svg);
  });
});
