import { act, fireEvent, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBoardStore } from '../board/store';
import { Mascot } from './mascot';
import { eyeTarget, eyesTransform } from './mascotEyes';

const eyeHeight = () => Number(screen.getByTestId('mascot').dataset.eyeHeight);
const eyes = () => screen.getByTestId('mascot-eyes').getAttribute('transform');

/** Places the mascot's box so that its centre is at (500, 47). */
function placeMascot() {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ left: 456, top: 12, width: 88, height: 70, right: 544, bottom: 82, x: 456, y: 12, toJSON() {} }) as DOMRect,
  );
}

describe('eyeTarget', () => {
  it.each([
    ['350 px to the right', 850, 47, 2.2, 0],
    ['far to the right', 1400, 47, 2.2, 0],
    ['175 px below', 500, 222, 0, 0.75],
    ['on the centre', 500.5, 47.5, 0, 0],
  ])('%s', (_n, px, py, x, y) => {
    const t = eyeTarget(px, py, 500, 47);
    expect([t.x, t.y].map((v) => Math.round(v * 1000) / 1000)).toEqual([x, y]);
  });

  it('the full reach tilts the eyes by 3.3 degrees', () => {
    expect(eyesTransform({ x: 2.2, y: 0 })).toBe('translate(2.20 0.00) rotate(3.3 10 7.8)');
  });
});

describe('Mascot', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useBoardStore.setState({ mascotMood: 'default', tool: 'select' });
  });
  afterEach(() => vi.useRealTimers());

  it('follows the pointer without rendering, and comes back to rest on its centre', () => {
    placeMascot();
    let renders = 0;
    render(
      <Profiler id="m" onRender={() => renders++}>
        <Mascot />
      </Profiler>,
    );
    act(() => vi.advanceTimersByTime(250)); // the eyes open
    const before = renders;
    for (let i = 0; i < 30; i++) {
      fireEvent.mouseMove(window, { clientX: 600 + i * 10, clientY: 47 });
      act(() => vi.advanceTimersByTime(16));
    }
    act(() => vi.advanceTimersByTime(2000));
    // The loop settles within 0.015 units of the target.
    const [x, y, tilt] = (eyes()?.match(/-?\d+\.\d+/g) ?? []).map(Number);
    expect(Math.abs(x - 2.2)).toBeLessThanOrEqual(0.015);
    expect([y, tilt]).toEqual([0, 3.3]);
    expect(renders).toBe(before);
    fireEvent.mouseMove(window, { clientX: 500, clientY: 47 });
    act(() => vi.advanceTimersByTime(2000));
    expect(eyes()).toMatch(/^translate\(0\.0\d -?0\.00\) rotate\(-?0\.\d 10 7\.8\)$/);
  });

  it('opens its eyes 200 ms after mounting', () => {
    render(<Mascot />);
    expect(eyeHeight()).toBe(1.4);
    act(() => vi.advanceTimersByTime(200));
    expect(eyeHeight()).toBe(5.4);
  });

  it.each([
    ['a new mood blinks for 160 ms', ['happy'], true],
    ['a change back to "default" shows nothing', ['happy', 'default'], false],
    ['the same mood again shows nothing', ['happy', 'happy'], false],
  ] as const)('%s', (_n, moods, blinksAtLast) => {
    render(<Mascot />);
    act(() => vi.advanceTimersByTime(250));
    for (const m of moods) {
      act(() => vi.advanceTimersByTime(500));
      act(() => useBoardStore.setState({ mascotMood: m }));
    }
    expect(eyeHeight()).toBe(blinksAtLast ? 0.8 : 5.4);
    act(() => vi.advanceTimersByTime(160));
    expect(eyeHeight()).toBe(5.4);
  });

  it('a click blinks; the light theme draws a dark face', () => {
    render(<Mascot theme="light" />);
    act(() => vi.advanceTimersByTime(250));
    fireEvent.click(screen.getByTitle('Nuvra Mascot'));
    expect(eyeHeight()).toBe(0.8);
    expect(screen.getByTitle('Nuvra Mascot').querySelector('svg > rect')?.getAttribute('fill')).toBe('#111111');
  });

  it.each([
    [false, 'transform 0.16s cubic-bezier(0.4, 0, 0.2, 1)'],
    [true, 'none'],
  ])('reduced motion %s: the eyes change with transition %s', (reduce, transition) => {
    vi.stubGlobal('matchMedia', (q: string) => ({
      matches: reduce && q.includes('reduce'),
      addEventListener() {},
      removeEventListener() {},
    }));
    render(<Mascot />);
    const eye = screen.getByTestId('mascot-eyes').querySelector('rect') as SVGRectElement;
    expect(eye.style.transition).toBe(transition);
    vi.unstubAllGlobals();
  });
});
