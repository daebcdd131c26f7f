import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../types';
import { ItemView } from './itemView';
import { isBoxChange, isLiveChange, settleLiveBox, writeLiveBox } from './liveBox';

const noop = () => {};

function draw(item: BoardItem): HTMLElement {
  const { container } = render(
    <ItemView
      item={item}
      isSelected
      tool="select"
      theme="dark"
      editingTextId={null}
      onBeginDrag={noop}
      updateItemText={noop}
      updateTextItem={noop}
    />,
  );
  return container;
}

/**
 * The subtree with attributes sorted and inline styles read member by
 * member; ids React makes per render (useId) are left out.
 */
function describeTree(node: Node): string {
  return describeNode(node).replace(/_r_[0-9a-z]+_/g, '_r_');
}

function describeNode(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  if (!(node instanceof Element)) return '';
  const attributes = [...node.attributes].filter((a) => a.name !== 'style').map((a) => `${a.name}=${JSON.stringify(a.value)}`);
  const style = (node as HTMLElement).style;
  if (style && style.length > 0) {
    const members: string[] = [];
    for (let i = 0; i < style.length; i++) members.push(`${style[i]}:${style.getPropertyValue(style[i])}`);
    attributes.push(`style={${members.sort().join(';')}}`);
  }
  return `<${node.tagName} ${attributes.sort().join(' ')}>${[...node.childNodes].map(describeNode).join('')}</${node.tagName}>`;
}

const note: BoardItem = { id: 'note', kind: 'sticky', x: 10, y: 20, w: 160, h: 140, text: 'hi', bg: '#fef08a' };
const bare: BoardItem = { id: 'bare', kind: 'sticky', x: 10, y: 20, w: 0, h: 0, text: 'default size', bg: '#93c5fd' };
const photo: BoardItem = { id: 'photo', kind: 'image', x: 5, y: 5, w: 120, h: 90, src: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' };
const words: BoardItem = { id: 'words', kind: 'text', x: 0, y: 0, w: 200, h: 60, text: 'words', fontSize: 24 };
const scribble: BoardItem = { id: 'scribble', kind: 'stroke', x: 1, y: 2, w: 160, h: 100, svgW: 160, svgH: 100, d: 'M 10 10 L 150 90', stroke: '#22c55e', strokeWidth: 4 };
const box: BoardItem = { id: 'box', kind: 'shape', shape: 'rect', x: 0, y: 0, w: 150, h: 100, svgW: 150, svgH: 100, d: 'M 4 4 H 146 V 96 H 4 Z', stroke: '#ec4899', strokeWidth: 4, text: 'label' };
const line: BoardItem = {
  id: 'line', kind: 'shape', shape: 'line', x: 88, y: 88, w: 224, h: 24, svgW: 224, svgH: 24, d: 'M12 12 L212 12', stroke: '#f97316', strokeWidth: 4,
  startPt: { x: 100, y: 100 }, endPt: { x: 300, y: 100 },
};
const arrow: BoardItem = {
  id: 'arrow', kind: 'shape', shape: 'arrow', x: 776, y: 456, w: 248, h: 48, svgW: 248, svgH: 48, d: 'M24 24 L224 24', stroke: '#eab308', strokeWidth: 4,
  startPt: { x: 800, y: 480 }, endPt: { x: 1000, y: 480 }, controlPoints: [{ x: 900, y: 480 }], arrowCurveStyle: 'rounded',
};
const glowing: BoardItem = { ...line, id: 'glowing', glow: true };
const card: BoardItem = { id: 'card', kind: 'node', x: 0, y: 0, w: 200, h: 150, title: 'Card', text: 'text', color: '#22c55e' };

/** Changes a gesture makes that the root's box shows alone. */
const BOX_CHANGES: Array<[string, BoardItem, Partial<BoardItem>]> = [
  ['a note moved', note, { x: 41.5, y: -3 }],
  ['a note resized', note, { x: 0, y: 0, w: 250.25, h: 90 }],
  ['a note turned', note, { x: 12, y: 18, rotation: 33.5 }],
  ['a turned note turned back', { ...note, rotation: 20 }, { rotation: 0 }],
  ['a note of default size resized', bare, { w: 300, h: 260 }],
  ['a note resized to no size of its own', note, { w: 0, h: 0 }],
  ['a picture resized and turned', photo, { w: 60, h: 45, rotation: -10 }],
  ['a text box resized, its letters with it', words, { x: 3, w: 320, h: 96, fontSize: 38 }],
  ['a text box turned', words, { x: 9, y: 9, rotation: 270 }],
  ['a stroke resized', scribble, { w: 80, h: 300 }],
  ['a stroke turned', scribble, { rotation: 45 }],
  ['a labelled shape resized and moved', box, { x: -50, y: 7, w: 300, h: 40 }],
  ['a line moved', line, { x: 100, y: 100 }],
];

/** Changes that need the item drawn anew. */
const OTHER_CHANGES: Array<[string, BoardItem, Partial<BoardItem>]> = [
  ['a note with new text', note, { x: 1, text: 'other' }],
  ['a note of another colour', note, { bg: '#27272a' }],
  ['a note hidden', note, { hidden: true }],
  ['a line through new points', line, { d: 'M12 12 L100 12', startPt: { x: 100, y: 100 }, endPt: { x: 188, y: 100 }, w: 112 }],
  ['a text box in bold', words, { x: 4, bold: true }],
  ['a stroke redrawn', scribble, { d: 'M 0 0 L 10 10' }],
  ['a stroke without its own view box resized', { ...scribble, svgW: undefined, svgH: undefined }, { w: 300 }],
  ['a card moved', card, { x: 40 }],
];

/** Lines and arrows drawn through new points: box, view box and path (a selected one has a highlight with its own glow). */
const LINE_CHANGES: Array<[string, BoardItem, Partial<BoardItem>]> = [
  ['a line through new points', line, { x: 88, y: 40, w: 124, h: 84, svgW: 124, svgH: 84, d: 'M12 72 L112 12', startPt: { x: 100, y: 112 }, endPt: { x: 200, y: 52 } }],
  ['a line through new points in the same box', line, { d: 'M12 12 L212 13', endPt: { x: 300, y: 101 } }],
  [
    'an arrow bent, stretched and turned',
    arrow,
    { y: 420, h: 120, svgH: 120, d: 'M24 96 Q 124 10 224 60', startPt: { x: 800, y: 516 }, endPt: { x: 1000, y: 480 }, controlPoints: [{ x: 900, y: 430 }], rotation: 15 },
  ],
  ['a glowing line stretched', glowing, { w: 400, svgW: 400, d: 'M12 12 L388 12', endPt: { x: 476, y: 100 } }],
];

/** Changes to a line that its points do not make. */
const OTHER_LINE_CHANGES: Array<[string, BoardItem, Partial<BoardItem>]> = [
  ['a line of another colour through new points', line, { d: 'M12 12 L100 12', stroke: '#22c55e' }],
  ['a line made an arrow', line, { shape: 'arrow' }],
  ['a line hidden', line, { x: 5, hidden: true }],
  ['a line through a path too long to draw its hit path at once', line, { d: `M12 12 ${'L212 12 '.repeat(3000)}` }],
  ['a stroke redrawn', scribble, { d: 'M 0 0 L 10 10' }],
];

/** A root drawn for `before` and given `after`'s live box is what the renderer draws for `after`. */
function expectWrittenAsRendered(before: BoardItem, after: BoardItem): void {
  const live = draw(before);
  const fresh = draw(after);
  expect(describeTree(live)).not.toBe(describeTree(fresh));
  writeLiveBox(live.firstElementChild as HTMLElement, after, before);
  expect(describeTree(live)).toBe(describeTree(fresh));
}

describe('live boxes', () => {
  it.each(BOX_CHANGES)('%s: the written root is what the renderer draws for the new record', (_name, before, change) => {
    const after = { ...before, ...change } as BoardItem;
    expect(isBoxChange(before, after)).toBe(true);
    expectWrittenAsRendered(before, after);
  });

  it('writes every step of a gesture over the record the root was drawn from', () => {
    const steps: Array<Partial<BoardItem>> = [{ x: 30, rotation: 10 }, { x: 30, w: 200 }, { y: 0, rotation: 0 }, { x: 10, y: 20, w: 160 }];
    for (const base of [note, words, scribble]) {
      const live = draw(base);
      let current = base;
      for (const step of steps) {
        current = { ...current, ...step } as BoardItem;
        writeLiveBox(live.firstElementChild as HTMLElement, current, base);
        expect(describeTree(live)).toBe(describeTree(draw(current)));
      }
    }
  });

  it.each(OTHER_CHANGES)('%s: not a change of the box alone', (_name, before, change) => {
    expect(isBoxChange(before, { ...before, ...change } as BoardItem)).toBe(false);
  });

  it.each(LINE_CHANGES)('%s: not a box alone, but the written item is what the renderer draws for the new record', (_name, before, change) => {
    const after = { ...before, ...change } as BoardItem;
    expect(isBoxChange(before, after)).toBe(false);
    expect(isLiveChange(before, after)).toBe(true);
    expectWrittenAsRendered(before, after);
  });

  it.each(OTHER_LINE_CHANGES)('%s: not a change liveBox writes', (_name, before, change) => {
    expect(isLiveChange(before, { ...before, ...change } as BoardItem)).toBe(false);
  });

  it('a line written through several points and then undone shows its record again', () => {
    const live = draw(arrow);
    const initial = describeTree(live);
    let current = arrow;
    for (const [, , change] of LINE_CHANGES.filter(([, base]) => base === arrow)) {
      current = { ...current, ...change } as BoardItem;
      writeLiveBox(live.firstElementChild as HTMLElement, current, arrow);
    }
    current = { ...current, x: 700, w: 300, svgW: 300, d: 'M24 96 L 276 60' };
    writeLiveBox(live.firstElementChild as HTMLElement, current, arrow);
    expect(describeTree(live)).toBe(describeTree(draw(current)));
    settleLiveBox(live.firstElementChild as HTMLElement, arrow);
    expect(describeTree(live)).toBe(initial);
  });
});
