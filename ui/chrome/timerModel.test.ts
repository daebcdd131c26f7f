import { describe, expect, it } from 'vitest';
import {
  addFiveMinutes,
  chooseMinutes,
  formatTimerReadout,
  initialTimerState,
  mainButtonLabel,
  msToNextSecond,
  parseCustomMinutes,
  resetTimer,
  setCustom,
  showsPill,
  tickTimer,
  timerProgress,
  timerStatus,
  toggleRunning,
  type TimerState,
} from './timerModel';

const T0 = 1_000_000;

describe('formatTimerReadout', () => {
  it.each([
    [1500, '25:00'],
    [5400, '01:30:00'],
    [59.9, '00:59'],
    [-4, '00:00'],
    [3599, '59:59'],
    [3600, '01:00:00'],
    [10800, '03:00:00'],
    [Number.NaN, '00:00'],
  ])('%s s reads %s', (secs, text) => expect(formatTimerReadout(secs)).toBe(text));
});

describe('parseCustomMinutes', () => {
  it.each([
    ['0', null],
    ['-3', null],
    ['', null],
    ['abc', null],
    ['1', 1],
    ['45', 45],
    ['500', 180],
    ['12.7', 12],
  ])('%j gives %s', (text, minutes) => expect(parseCustomMinutes(text)).toBe(minutes));

  it('an ignored entry leaves the timer as it was; 500 sets three hours', () => {
    const s = { ...initialTimerState, customText: '0' };
    expect(setCustom(s)).toBe(s);
    const long = setCustom({ ...initialTimerState, customText: '500' });
    expect([long.total, long.remaining, long.customText, formatTimerReadout(long.remaining)]).toEqual([10800, 10800, '180', '03:00:00']);
  });
});

describe('countdown', () => {
  const five = chooseMinutes(initialTimerState, 5);

  it('a preset shows its time, "Pick a duration" and the circular button until started', () => {
    expect([formatTimerReadout(five.remaining), timerStatus(five), showsPill(five), mainButtonLabel(five)]).toEqual([
      '05:00',
      'Pick a duration',
      false,
      'Start',
    ]);
  });

  it('pausing at 04:58 shows "Paused" and "Resume"; reset returns to 05:00 and the circular button', () => {
    const started = toggleRunning(five, T0);
    const ticked = tickTimer(started, T0 + 2000).state;
    expect(formatTimerReadout(ticked.remaining)).toBe('04:58');
    const paused = toggleRunning(ticked, T0 + 2400);
    expect([paused.running, paused.remaining, timerStatus(paused), mainButtonLabel(paused), showsPill(paused)]).toEqual([
      false,
      298,
      'Paused',
      'Resume',
      true,
    ]);
    const reset = resetTimer(paused);
    expect([formatTimerReadout(reset.remaining), showsPill(reset)]).toEqual(['05:00', false]);
  });

  it('resuming counts from what was left, not from the pause', () => {
    const paused = toggleRunning(tickTimer(toggleRunning(five, T0), T0 + 10_000).state, T0 + 10_000);
    const resumed = toggleRunning(paused, T0 + 60_000);
    expect(tickTimer(resumed, T0 + 65_000).state.remaining).toBe(285);
  });

  // Throttled timers skip ticks: a hidden window may fire once a minute or
  // less. What remains follows the clock whatever the ticks did.
  it.each([
    ['one tick after the whole duration', [1500_000], 0, true],
    ['ticks a minute apart', [60_000, 120_000, 180_000], 1320, false],
    ['a late first tick', [61_500], 1439, false],
  ])('25 minutes with %s', (_name, tickTimes, remaining, completed) => {
    let s = toggleRunning(initialTimerState, T0);
    let done = false;
    for (const t of tickTimes) {
      const r = tickTimer(s, T0 + t);
      s = r.state;
      done ||= r.completed;
    }
    expect([s.remaining, done, s.done, s.running]).toEqual([remaining, completed, completed, !completed]);
  });

  it('completes exactly once, on the tick that reaches the end', () => {
    const s = toggleRunning(chooseMinutes(initialTimerState, 1), T0);
    expect(tickTimer(s, T0 + 59_999).completed).toBe(false);
    const end = tickTimer(s, T0 + 60_000);
    expect([end.completed, end.state.remaining, timerStatus(end.state)]).toEqual([true, 0, "Time's up"]);
    expect(tickTimer(end.state, T0 + 61_000).completed).toBe(false);
  });

  it('the next tick is aimed at the moment the readout changes', () => {
    expect(msToNextSecond(T0 + 5000, T0)).toBe(1000);
    expect(msToNextSecond(T0 + 5000, T0 + 250)).toBe(750);
    expect(msToNextSecond(T0, T0 + 10)).toBe(1);
  });

  it('the main button on a finished countdown reads "Start" and restarts from the full total', () => {
    const finished = tickTimer(toggleRunning(five, T0), T0 + 300_000).state;
    expect(mainButtonLabel(finished)).toBe('Start');
    const again = toggleRunning(finished, T0 + 400_000);
    expect([again.running, again.done, again.remaining, again.endsAt]).toEqual([true, false, 300, T0 + 400_000 + 300_000]);
  });

  it('"+5m" on a finished countdown gives 05:00, clears done and does not start', () => {
    const finished = tickTimer(toggleRunning(five, T0), T0 + 300_000).state;
    const more = addFiveMinutes(finished);
    expect([more.total, more.remaining, more.done, more.running]).toEqual([600, 300, false, false]);
  });

  it('"+5m" while running moves the end by five minutes', () => {
    const running = addFiveMinutes(toggleRunning(five, T0));
    expect(tickTimer(running, T0 + 300_000).state.remaining).toBe(300);
  });
});

describe('timerProgress', () => {
  it.each<[Pick<TimerState, 'total' | 'remaining'>, number]>([
    [{ total: 300, remaining: 300 }, 0],
    [{ total: 300, remaining: 150 }, 50],
    [{ total: 300, remaining: 0 }, 100],
    [{ total: 0, remaining: 0 }, 0],
    [{ total: 300, remaining: 600 }, 0],
  ])('%j is %s %', (s, pct) => expect(timerProgress(s)).toBe(pct));
});
