import { afterEach, describe, expect, it } from 'vitest';
import {
  dotGridMetrics,
  isTypingTarget,
  movingWorldTransform,
  sanitizeCamera,
  settledWorldTransform,
  wheelCameraAction,
  wheelLeftToPage,
  type CameraAction,
  type WheelInput,
} from './camera';

const at = { clientX: 300, clientY: 200 };
const none = { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false };

function wheel(partial: Partial<WheelInput>): WheelInput {
  return { deltaX: 0, deltaY: 0, deltaMode: 0, ...none, ...at, ...partial };
}

const zoom = (delta: number): CameraAction => ({ kind: 'zoom', delta, x: 300, y: 200 });
const pan = (dx: number, dy: number): CameraAction => ({ kind: 'pan', dx, dy });

describe('wheelCameraAction', () => {
  // Pixel figures marked WebKitGTK are what WebKitGTK 2.50 reported under X11:
  // a notch is trunc(viewport size ^ 2/3) px in deltaMode 0 (81 px at 730 px
  // high, 86 at 800, 101 across 1024 px), Shift moves the notch to deltaX,
  // touchpad scrolling gives fractional pixels (0.1 step -> 8.6 px at 800).
  it.each<[string, Partial<WheelInput>, boolean, CameraAction]>([
    ['Chromium wheel notch zooms at the pointer', { deltaY: 100 }, false, zoom(100)],
    ['WebKitGTK wheel notch zooms', { deltaY: 81 }, false, zoom(81)],
    ['WebKitGTK notch at the smallest window height (600 px) still zooms', { deltaY: -71 }, false, zoom(-71)],
    ['wheel counted in lines zooms by 24 px a line', { deltaY: 3, deltaMode: 1 }, false, zoom(72)],
    ['wheel counted in pages zooms by window heights', { deltaY: -1, deltaMode: 2 }, false, zoom(-800)],
    ['WebKitGTK touchpad scroll pans', { deltaY: 8.600000381469727 }, false, pan(-0, -8.600000381469727)],
    ['two-axis touchpad scroll pans both ways', { deltaX: 33.6, deltaY: 17.2 }, false, pan(-33.6, -17.2)],
    ['two-axis large pixels still pan', { deltaX: 1, deltaY: 200 }, false, pan(-1, -200)],
    ['below 30 px on one axis pans', { deltaY: 29.9 }, false, pan(-0, -29.9)],
    ['WebKitGTK horizontal wheel buttons pan sideways', { deltaX: -101 }, false, pan(101, -0)],
    ['Shift pans horizontally by deltaY', { deltaY: 40, shiftKey: true }, false, pan(-40, 0)],
    ['Shift delta is not scaled by lines', { deltaY: 3, deltaMode: 1, shiftKey: true }, false, pan(-3, 0)],
    ['WebKitGTK Shift notch arrives as deltaX', { deltaX: 81, shiftKey: true }, false, pan(-81, 0)],
    ['Shift wins over Ctrl', { deltaY: 40, shiftKey: true, ctrlKey: true }, true, pan(-40, 0)],
    ['held Ctrl with a line wheel pans vertically', { deltaY: 3, deltaMode: 1, ctrlKey: true }, true, pan(0, -72)],
    ['held Ctrl with a WebKitGTK notch pans vertically', { deltaY: 86, ctrlKey: true }, true, pan(0, -86)],
    ['pinch (ctrlKey without the key) zooms', { deltaY: -2, ctrlKey: true }, false, zoom(-2)],
    ['pinch step of one pixel zooms by one', { deltaY: -1, ctrlKey: true }, false, zoom(-1)],
    ['ctrlKey on a line wheel without the key seen pans', { deltaY: 2, deltaMode: 1, ctrlKey: true }, false, pan(0, -48)],
    ['ctrlKey on a two-axis line wheel zooms', { deltaX: 1, deltaY: 2, deltaMode: 1, ctrlKey: true }, false, zoom(48)],
    ['Meta zooms even small deltas', { deltaY: 5, metaKey: true }, false, zoom(5)],
    ['Alt zooms (WebKitGTK passes Alt+wheel through)', { deltaY: 81, altKey: true }, false, zoom(81)],
  ])('%s', (_name, event, physicalCtrl, want) => {
    expect(wheelCameraAction(wheel(event), physicalCtrl, 800)).toEqual(want);
  });
});

describe('wheelLeftToPage', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function frame(html: string): HTMLElement {
    document.body.innerHTML = `<div id="root">${html}</div>`;
    return document.getElementById('root')!;
  }

  /** jsdom lays nothing out: give an element the scroll sizes a browser would. */
  function sized(el: HTMLElement, scroll: { h: number; w: number }, client: { h: number; w: number }) {
    Object.defineProperty(el, 'scrollHeight', { value: scroll.h });
    Object.defineProperty(el, 'scrollWidth', { value: scroll.w });
    Object.defineProperty(el, 'clientHeight', { value: client.h });
    Object.defineProperty(el, 'clientWidth', { value: client.w });
  }

  it.each([
    ['<div class="nuvra-panel"><span id="t">x</span></div>', true],
    ['<div class="dock"><button id="t">x</button></div>', true],
    ['<div class="sticky-text" id="t"></div>', true],
    ['<div class="node-text"><b id="t"></b></div>', true],
    ['<div role="status" data-testid="remote-notice-bar"><span id="t">Nuvra 1.3.0</span></div>', true],
    ['<div id="textToolbar"><i id="t"></i></div>', true],
    ['<aside><p id="t"></p></aside>', true],
    ['<div role="menu"><p id="t"></p></div>', true],
    ['<div role="toolbar"><p id="t"></p></div>', true],
    ['<div role="dialog"><p id="t"></p></div>', true],
    ['<ul role="listbox"><li id="t"></li></ul>', true],
    ['<section role="region"><p id="t"></p></section>', true],
    ['<input id="t">', true],
    ['<textarea id="t"></textarea>', true],
    ['<select id="t"></select>', true],
    ['<div role="button"><p id="t"></p></div>', false],
    ['<main id="board"><div id="world"><div class="board-item" id="t"></div></div></main>', false],
    ['<svg><path id="t"/></svg>', false],
  ])('%s -> %s', (html, left) => {
    const root = frame(html);
    expect(wheelLeftToPage(document.getElementById('t'), root)).toBe(left);
  });

  it('leaves the wheel to content that can scroll in the wheel direction', () => {
    const root = frame('<div id="list" style="overflow-y: auto"><p id="t">row</p></div>');
    const list = document.getElementById('list')!;
    sized(list, { h: 500, w: 100 }, { h: 100, w: 100 });
    expect(wheelLeftToPage(document.getElementById('t'), root)).toBe(true);
  });

  it.each([
    ['hidden overflow', 'overflow: hidden', { h: 500, w: 100 }],
    ['auto overflow but nothing to scroll', 'overflow: auto', { h: 100, w: 100 }],
    ['taller content that only scrolls sideways', 'overflow-x: auto; overflow-y: hidden', { h: 500, w: 100 }],
  ])('keeps the wheel for the camera over %s', (_name, style, scroll) => {
    const root = frame(`<div id="box" style="${style}"><p id="t">row</p></div>`);
    sized(document.getElementById('box')!, scroll, { h: 100, w: 100 });
    expect(wheelLeftToPage(document.getElementById('t'), root)).toBe(false);
  });

  it('does not walk from the canvas surfaces or from the root itself', () => {
    const root = frame('<div id="wrap" style="overflow: auto"><div id="world"></div><canvas id="c"></canvas></div>');
    sized(document.getElementById('wrap')!, { h: 500, w: 100 }, { h: 100, w: 100 });
    sized(root, { h: 500, w: 100 }, { h: 100, w: 100 });
    root.style.overflow = 'auto';
    expect(wheelLeftToPage(document.getElementById('world'), root)).toBe(false);
    expect(wheelLeftToPage(document.getElementById('c'), root)).toBe(false);
    expect(wheelLeftToPage(root, root)).toBe(false);
    expect(wheelLeftToPage(null, root)).toBe(false);
  });
});

describe('isTypingTarget', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    ['<input id="t">', true],
    ['<textarea id="t"></textarea>', true],
    ['<div contenteditable="true"><span id="t">a</span></div>', true],
    ['<div class="sticky-text"><span id="t">a</span></div>', true],
    ['<div class="node-text" id="t"></div>', true],
    ['<button id="t">b</button>', false],
    ['<div contenteditable="false"><span id="t">a</span></div>', false],
  ])('%s -> %s', (html, typing) => {
    document.body.innerHTML = html;
    expect(isTypingTarget(document.getElementById('t'))).toBe(typing);
  });
});

describe('dotGridMetrics', () => {
  it.each([
    // zoom, panX, panY -> gap, radius, offsets, bleed
    [1, 0, 0, { currentGap: 24, dotRadius: 1.25, offsetX: 0, offsetY: 0, bleed: 28 }],
    [1, -10, 50, { currentGap: 24, dotRadius: 1.25, offsetX: 14, offsetY: 2, bleed: 28 }],
    [0.3, 0, 0, { currentGap: 14.399999999999999, dotRadius: 1, offsetX: 0, offsetY: 0, bleed: 19 }],
    [0.02, 0, 0, { currentGap: 15.36, dotRadius: 1, offsetX: 0, offsetY: 0, bleed: 20 }],
    [NaN, Infinity, -Infinity, { currentGap: 24, dotRadius: 1.25, offsetX: 0, offsetY: 0, bleed: 28 }],
    [0.005, 7, 7, { currentGap: 24, dotRadius: 1.25, offsetX: 7, offsetY: 7, bleed: 28 }],
  ])('zoom %s pan %s,%s', (z, px, py, want) => {
    expect(dotGridMetrics(z, px, py)).toEqual(want);
  });

  it('keeps dots 10 px apart or more and offsets within one gap at any zoom', () => {
    for (const z of [0.0101, 0.02, 0.05, 0.1, 0.41, 0.42, 1, 2.5, 5]) {
      for (const p of [-12345.678, -1, 0, 0.5, 999.25]) {
        const m = dotGridMetrics(z, p, -p);
        expect(m.currentGap).toBeGreaterThanOrEqual(10);
        for (const o of [m.offsetX, m.offsetY]) {
          expect(o).toBeGreaterThanOrEqual(0);
          expect(o).toBeLessThan(m.currentGap);
        }
        expect(m.bleed).toBeGreaterThan(m.currentGap);
      }
    }
  });

  it('has radius about 2.2 px and 120 px gaps at zoom 5', () => {
    const m = dotGridMetrics(5, 0, 0);
    expect(m.currentGap).toBe(120);
    expect(m.dotRadius).toBeCloseTo(2.196, 3);
  });
});

describe('world transforms', () => {
  it('both forms map world to screen as x * zoom + pan', () => {
    const cam = sanitizeCamera(2, 10, -5);
    expect(movingWorldTransform(cam)).toBe('translate3d(10px, -5px, 0) scale(2)');
    expect(settledWorldTransform(cam)).toBe('matrix(2, 0, 0, 2, 10, -5)');
  });

  it.each([
    [0, 1, 2, { zoom: 1, panX: 1, panY: 2 }],
    [0.01, NaN, 2, { zoom: 1, panX: 0, panY: 2 }],
    [-3, 1, Infinity, { zoom: 1, panX: 1, panY: 0 }],
    [0.0101, -1, -2, { zoom: 0.0101, panX: -1, panY: -2 }],
  ])('sanitizes zoom %s pan %s,%s', (z, x, y, want) => {
    expect(sanitizeCamera(z, x, y)).toEqual(want);
  });
});
