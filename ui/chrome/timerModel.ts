// The focus timer's arithmetic, free of React and of the clock: every
// operation takes the current time, so the tests drive it with plain numbers.
//
// A running countdown keeps the moment it ends, not a count of ticks. Timers
// of a hidden or busy window are throttled and drop ticks; counting them made
// a 25-minute focus end minutes late. What remains is always read from the end.

export const timerPresets = [5, 10, 15, 25, 45, 60] as const;
export const CUSTOM_MIN_MINUTES = 1;
export const CUSTOM_MAX_MINUTES = 180;
export const ADD_SECONDS = 300;

export interface TimerState {
  /** The chosen duration, whole seconds. */
  total: number;
  /** Time left, whole seconds; while running, as of the last tick. */
  remaining: number;
  running: boolean;
  done: boolean;
  /** While running: the clock time (ms) at which the countdown reaches zero. */
  endsAt: number | null;
  customText: string;
}

export const initialTimerState: TimerState = {
  total: 1500,
  remaining: 1500,
  running: false,
  done: false,
  endsAt: null,
  customText: '25',
};

const two = (n: number) => String(n).padStart(2, '0');

/** "25:00" below an hour, "01:30:00" from an hour on; negative and fractional seconds floor at 0. */
export function formatTimerReadout(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(rest)}` : `${two(m)}:${two(rest)}`;
}

/** Whole seconds left until `endsAt`, rounded up so that 00:00 shows only at the end. */
export function secondsUntil(endsAt: number, now: number): number {
  return Math.max(0, Math.ceil((endsAt - now) / 1000));
}

/** Milliseconds until the readout next changes (at least 1). */
export function msToNextSecond(endsAt: number, now: number): number {
  const left = endsAt - now;
  if (left <= 0) return 1;
  const part = left % 1000;
  return part === 0 ? 1000 : part;
}

export function chooseMinutes(s: TimerState, minutes: number): TimerState {
  const secs = minutes * 60;
  return { ...s, running: false, endsAt: null, done: false, total: secs, remaining: secs, customText: String(minutes) };
}

/** The custom field's text as minutes, or null when it must be ignored. */
export function parseCustomMinutes(text: string): number | null {
  const n = Number.parseInt(text, 10);
  if (Number.isNaN(n) || n < CUSTOM_MIN_MINUTES) return null;
  return Math.min(CUSTOM_MAX_MINUTES, n);
}

export function setCustom(s: TimerState): TimerState {
  const minutes = parseCustomMinutes(s.customText);
  return minutes === null ? s : chooseMinutes(s, minutes);
}

/** The main button and the pill's small button: start, pause or resume. */
export function toggleRunning(s: TimerState, now: number): TimerState {
  if (s.running) {
    const remaining = s.endsAt === null ? s.remaining : secondsUntil(s.endsAt, now);
    return { ...s, running: false, endsAt: null, done: false, remaining };
  }
  const remaining = s.remaining === 0 ? s.total : s.remaining;
  if (remaining === 0) return { ...s, done: false };
  return { ...s, remaining, running: true, done: false, endsAt: now + remaining * 1000 };
}

export function resetTimer(s: TimerState): TimerState {
  return { ...s, running: false, endsAt: null, done: false, remaining: s.total };
}

/** "+5m": longer total and more time left; a running countdown keeps running. */
export function addFiveMinutes(s: TimerState): TimerState {
  return {
    ...s,
    total: s.total + ADD_SECONDS,
    remaining: s.remaining + ADD_SECONDS,
    endsAt: s.endsAt === null ? null : s.endsAt + ADD_SECONDS * 1000,
    done: false,
  };
}

/** Reads the clock into the state; `completed` is true on the tick that reaches zero. */
export function tickTimer(s: TimerState, now: number): { state: TimerState; completed: boolean } {
  if (!s.running || s.endsAt === null) return { state: s, completed: false };
  const remaining = secondsUntil(s.endsAt, now);
  if (remaining <= 0) {
    return { state: { ...s, remaining: 0, running: false, endsAt: null, done: true }, completed: true };
  }
  return { state: remaining === s.remaining ? s : { ...s, remaining }, completed: false };
}

/** Percent of the total that has elapsed, 0..100. */
export function timerProgress(s: Pick<TimerState, 'total' | 'remaining'>): number {
  if (s.total <= 0) return 0;
  return Math.min(100, Math.max(0, ((s.total - s.remaining) / s.total) * 100));
}

export function timerStatus(s: TimerState): string {
  if (s.done) return "Time's up";
  if (s.running) return 'Focusing';
  if (s.remaining !== s.total) return 'Paused';
  return 'Pick a duration';
}

export function mainButtonLabel(s: TimerState): string {
  if (s.running) return 'Pause';
  if (s.remaining > 0 && s.remaining < s.total) return 'Resume';
  return 'Start';
}

/** The circular button stands for an idle timer; anything else shows the pill. */
export function showsPill(s: TimerState): boolean {
  return s.running || s.done || s.remaining !== s.total;
}
