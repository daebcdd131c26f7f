// Which part of the board an export shows, and at how many pixels per world unit.
import { enclosingEdges } from '../board/geometry';
import type { BoardItem } from '../board/types';

/** A rectangle in world units. */
export interface ExportRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

const BOUNDS_MARGIN = 60;
const MAX_EXPORT_SIDE = 1600;
const MAX_PIXEL_SCALE = 2;

/** The part of the board a camera shows in a view of viewWidth x viewHeight screen pixels. */
export function viewportWorldRect(panX: number, panY: number, zoom: number, viewWidth: number, viewHeight: number): ExportRegion {
  return { x: -panX / zoom, y: -panY / zoom, width: viewWidth / zoom, height: viewHeight / zoom };
}

/** The smallest box holding every item's box; null for no items. */
export function itemsBoundingBox(items: readonly BoardItem[]): ExportRegion | null {
  if (items.length === 0) return null;
  const { minX, minY, maxX, maxY } = enclosingEdges(
    items,
    (item) => item.x,
    (item) => item.y,
    (item) => item.x + item.w,
    (item) => item.y + item.h,
  );
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

/** The items' box with a margin of 60 on every side; null for no items. */
export function itemsExportBounds(items: readonly BoardItem[]): ExportRegion | null {
  const box = itemsBoundingBox(items);
  if (!box) return null;
  return {
    x: box.x - BOUNDS_MARGIN,
    y: box.y - BOUNDS_MARGIN,
    width: box.width + 2 * BOUNDS_MARGIN,
    height: box.height + 2 * BOUNDS_MARGIN,
  };
}

/** Pixels per world unit: the longer side at most 1600 pixels, small regions at twice their size. */
export function exportPixelScale(region: Pick<ExportRegion, 'width' | 'height'>): number {
  return Math.min(MAX_PIXEL_SCALE, MAX_EXPORT_SIDE / Math.max(1, region.width, region.height));
}

/** The picture's size in pixels at `scale`. */
export function exportPixelSize(region: ExportRegion, scale: number): { width: number; height: number } {
  return {
    width: Math.max(1, Math.round(region.width * scale)),
    height: Math.max(1, Math.round(region.height * scale)),
  };
}
