import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../board/types';
import { exportPixelScale, exportPixelSize, itemsBoundingBox, itemsExportBounds, viewportWorldRect } from './region';

const item = (x: number, y: number, w: number, h: number): BoardItem => ({ id: `${x}-${y}`, kind: 'sticky', x, y, w, h });

describe('export region', () => {
  it('is the camera view in world units', () => {
    expect(viewportWorldRect(-200, 100, 2, 1440, 900)).toEqual({ x: 100, y: -50, width: 720, height: 450 });
  });

  it('holds every item with a margin of 60, and is absent without items', () => {
    const items = [item(10, 20, 100, 50), item(-40, 300, 20, 10)];
    expect(itemsBoundingBox(items)).toEqual({ x: -40, y: 20, width: 150, height: 290 });
    expect(itemsExportBounds(items)).toEqual({ x: -100, y: -40, width: 270, height: 410 });
    expect(itemsBoundingBox([])).toBeNull();
    expect(itemsExportBounds([])).toBeNull();
  });
});

describe('pixel scale', () => {
  it.each([
    { name: 'a 1440 x 900 view fits 1600 px', region: { x: 0, y: 0, width: 1440, height: 900 }, size: { width: 1600, height: 1000 } },
    { name: 'a small region is doubled', region: { x: 0, y: 0, width: 100, height: 50 }, size: { width: 200, height: 100 } },
    { name: 'exactly 800 is still doubled', region: { x: 0, y: 0, width: 800, height: 10 }, size: { width: 1600, height: 20 } },
    { name: 'a tall region fits by its height', region: { x: 0, y: 0, width: 1000, height: 32000 }, size: { width: 50, height: 1600 } },
    { name: 'a degenerate region keeps one pixel', region: { x: 0, y: 0, width: 0, height: 0 }, size: { width: 1, height: 1 } },
  ])('$name', ({ region, size }) => {
    expect(exportPixelSize(region, exportPixelScale(region))).toEqual(size);
  });
});
