// @vitest-environment node
// The store on a large board: 5,000 items, 200 of them pictures kept as
// 500 KB data URLs. Targets: one non-committing drag update under 1 ms, a
// committing call under 5 ms, and 20 undo steps that share unchanged items
// (board plus history under twice the board alone).
//
// Run: npx vitest bench --run bench/store

import { randomBytes } from 'node:crypto';
import v8 from 'node:v8';
import vm from 'node:vm';
import { bench, describe, vi } from 'vitest';
import { createBoardStore } from '../../ui/board/store';
import { initialWith } from '../../ui/board/storeTestKit';
import type { BoardItem } from '../../ui/board/types';

const ITEM_COUNT = 5000;
const IMAGE_COUNT = 200;
const DATA_URL_BYTES = 500 * 1024;

/** A flat 500 KB data URL of random bytes (a repeated character would be stored as a tiny rope). */
function dataUrl(): string {
  const prefix = 'data:image/webp;base64,';
  const payload = randomBytes(Math.floor(((DATA_URL_BYTES - prefix.length) * 3) / 4)).toString('base64');
  return prefix + payload;
}

function buildItems(): BoardItem[] {
  const items: BoardItem[] = [];
  const imageEvery = Math.floor(ITEM_COUNT / IMAGE_COUNT);
  for (let i = 0; i < ITEM_COUNT; i += 1) {
    const x = (i % 100) * 240;
    const y = Math.floor(i / 100) * 240;
    const id = `el-bench-${i}`;
    if (i % imageEvery === 0) items.push({ id, kind: 'image', x, y, w: 320, h: 214, src: dataUrl() });
    else if (i % 3 === 0) items.push({ id, kind: 'sticky', x, y, w: 220, h: 220, text: `Note ${i}`, bg: '#b289ef' });
    else if (i % 3 === 1) items.push({ id, kind: 'node', x, y, w: 200, h: 200, title: `Topic ${i}`, text: '', color: '#b289ef' });
    else
      items.push({
        id, kind: 'shape', shape: 'arrow', x, y, w: 148, h: 48, d: 'M24 24 L124 24', svgW: 148, svgH: 48,
        stroke: '#b289ef', strokeWidth: 2, startPt: { x: x + 24, y: y + 24 }, endPt: { x: x + 124, y: y + 24 },
        controlPoints: [], arrowCurveStyle: 'rounded',
      });
  }
  return items;
}

function collectGarbage(): () => void {
  v8.setFlagsFromString('--expose_gc');
  return vm.runInNewContext('gc') as () => void;
}

function heapUsed(gc: () => void): number {
  gc();
  gc();
  return process.memoryUsage().heapUsed + process.memoryUsage().external;
}

// Saves would fire 250 ms after an edit; keep them from running during the measurement.
vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

const MB = 1024 * 1024;

/** Memory of the board alone and of the board with 20 undo steps recorded on it. */
function measureHistoryMemory(): void {
  const gc = collectGarbage();
  const baseline = heapUsed(gc);
  let items: BoardItem[] | null = buildItems();
  const store = createBoardStore(initialWith(items));
  items = null;
  const boardBytes = heapUsed(gc) - baseline;

  // 20 gestures, each a drag of a picture and a node, each committed as one step.
  for (let step = 0; step < 20; step += 1) {
    const picture = `el-bench-${step * 25}`;
    const note = `el-bench-${step * 25 + 1}`;
    for (let frame = 0; frame < 10; frame += 1) store.getState().moveItems([picture, note], 3, 2);
    store.getState().commitHistory();
  }
  const withHistory = heapUsed(gc) - baseline;

  const { past, items: live } = store.getState();
  const liveSet = new Set(live);
  const historyOnly = new Set<BoardItem>();
  for (const snapshot of past) for (const item of snapshot) if (!liveSet.has(item)) historyOnly.add(item);
  console.log(
    [
      `board alone: ${(boardBytes / MB).toFixed(1)} MB`,
      `board + ${past.length} undo steps: ${(withHistory / MB).toFixed(1)} MB (${(withHistory / boardBytes).toFixed(3)}x the board)`,
      `item records held only by the history: ${historyOnly.size} of ${past.length * ITEM_COUNT} snapshot slots`,
    ].join('\n'),
  );
}

measureHistoryMemory();

describe('BoardStore on 5,000 items (200 pictures of 500 KB)', () => {
  const store = createBoardStore(initialWith(buildItems()));
  const selection = Array.from({ length: 50 }, (_, i) => `el-bench-${i * 7}`);
  let flip = 1;

  bench('non-committing drag update: moveItems, 1 item', () => {
    store.getState().moveItems(['el-bench-4242'], flip, flip);
    flip = -flip;
  });

  bench('non-committing drag update: moveItems, 50 selected items', () => {
    store.getState().moveItems(selection, flip, flip);
    flip = -flip;
  });

  bench('non-committing resize update: updateItems, 1 item', () => {
    store.getState().updateItems([{ id: 'el-bench-4243', patch: { w: 200 + flip, h: 200 + flip } }]);
    flip = -flip;
  });

  bench('committing call: setItemsPositions (commit) after a move', () => {
    store.getState().moveItems(['el-bench-100'], 1, 1);
    store.getState().setItemsPositions([{ id: 'el-bench-100', x: 0, y: 0 }], true);
  });

  bench('committing gesture: 10 moves of 50 items, then commitHistory', () => {
    for (let frame = 0; frame < 10; frame += 1) store.getState().moveItems(selection, flip, 0);
    store.getState().commitHistory();
    flip = -flip;
  });

  bench('undo then redo', () => {
    store.getState().undo();
    store.getState().redo();
  });
});
