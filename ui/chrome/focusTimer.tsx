import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { SvgIcon } from '../board/icons';
import { useBoardStore } from '../board/store';
import { playTimerChime } from './chime';
import {
  addFiveMinutes,
  chooseMinutes,
  formatTimerReadout,
  initialTimerState,
  mainButtonLabel,
  msToNextSecond,
  resetTimer,
  setCustom,
  showsPill,
  tickTimer,
  timerPresets,
  timerProgress,
  timerStatus,
  toggleRunning,
  type TimerState,
} from './timerModel';

export const TIMER_DONE_TOAST = 'Moodboard timer complete!';
const ACCENT = '#b289ef';

export interface FocusTimerProps {
  theme: 'dark' | 'light';
  showToast: (text: string) => void;
}

/** The top bar's countdown: a circular button while idle, a pill while in use, and its pop-over. */
export function FocusTimer({ theme, showToast }: FocusTimerProps) {
  const isLight = theme === 'light';
  const [timer, setTimer] = useState<TimerState>(initialTimerState);
  const [open, setOpen] = useState(false);
  const [chime, setChime] = useState(true);
  const rootRef = useRef<HTMLDivElement>(null);
  // The tick reads the latest values without restarting on every change.
  const live = useRef({ timer, chime, showToast });
  live.current = { timer, chime, showToast };

  const apply = useCallback((next: TimerState) => {
    live.current.timer = next;
    setTimer(next);
  }, []);

  const tick = useCallback(() => {
    const { state, completed } = tickTimer(live.current.timer, Date.now());
    if (state === live.current.timer) return;
    apply(state);
    if (!completed) return;
    // The notice first: the chime touches the audio device, which may be missing.
    live.current.showToast(TIMER_DONE_TOAST);
    useBoardStore.getState().triggerMascotMood('happy', 3200);
    if (live.current.chime) playTimerChime();
  }, [apply]);

  // One timeout per change of the readout, aimed at the moment the second
  // turns; a late or skipped one costs nothing, the next reads the clock.
  useEffect(() => {
    if (!timer.running || timer.endsAt === null) return;
    let id: ReturnType<typeof setTimeout>;
    const loop = () => {
      tick();
      const s = live.current.timer;
      if (s.running && s.endsAt !== null) id = setTimeout(loop, msToNextSecond(s.endsAt, Date.now()));
    };
    id = setTimeout(loop, msToNextSecond(timer.endsAt, Date.now()));
    return () => clearTimeout(id);
  }, [timer.running, timer.endsAt, tick]);

  // A window coming back from the background catches up at once.
  useEffect(() => {
    if (!timer.running) return;
    const onWake = () => {
      if (document.visibilityState !== 'hidden') tick();
    };
    document.addEventListener('visibilitychange', onWake);
    window.addEventListener('focus', onWake);
    return () => {
      document.removeEventListener('visibilitychange', onWake);
      window.removeEventListener('focus', onWake);
    };
  }, [timer.running, tick]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (rootRef.current && e.target instanceof Node && !rootRef.current.contains(e.target)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const now = () => Date.now();
  const toggleRun = () => apply(toggleRunning(live.current.timer, now()));
  const onCustomKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') apply(setCustom(live.current.timer));
  };

  const pill = showsPill(timer);
  const surface = isLight ? 'bg-white/95 border-black/10 text-zinc-900' : 'bg-[#121218]/95 border-white/10 text-zinc-100';
  const dot = timer.running
    ? 'bg-[#b289ef] animate-pulse'
    : timer.done
      ? 'bg-[#b289ef]'
      : 'bg-amber-400';

  return (
    <div
      id="boardTimer"
      ref={rootRef}
      className="relative flex items-center"
      onMouseDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {pill ? (
        <div
          className={`flex h-8 items-center gap-1.5 rounded-full pl-2.5 pr-1 text-xs font-semibold tabular-nums ${
            timer.done ? 'bg-[#b289ef]/20 text-[#b289ef]' : isLight ? 'bg-black/5' : 'bg-white/5'
          }`}
        >
          <button
            type="button"
            className="flex items-center gap-1.5"
            title="Open Moodboard Timer"
            aria-label="Moodboard Timer"
            onClick={() => setOpen((o) => !o)}
          >
            <span className={`relative inline-block h-2 w-2 rounded-full ${dot}`}>
              {timer.done && <span className="absolute inset-0 animate-ping rounded-full bg-[#b289ef]" />}
            </span>
            <span data-testid="timer-pill-readout">{formatTimerReadout(timer.remaining)}</span>
          </button>
          <button
            type="button"
            className="flex h-6 w-6 items-center justify-center rounded-full hover:bg-[#b289ef]/20"
            title={timer.running ? 'Pause' : 'Resume'}
            aria-label={timer.running ? 'Pause timer' : 'Resume timer'}
            onClick={toggleRun}
          >
            <SvgIcon name={timer.running ? 'pause' : 'play'} size={14} />
          </button>
        </div>
      ) : (
        <button
          type="button"
          className={`btn-circle flex items-center justify-center ${open ? 'bg-[#b289ef]/20 text-[#b289ef]' : ''}`}
          title="Moodboard Timer"
          aria-label="Moodboard Timer"
          onClick={() => setOpen((o) => !o)}
        >
          <SvgIcon name="timer" size={18} />
        </button>
      )}
      {open && (
        <div
          id="boardTimerPopover"
          role="dialog"
          aria-label="Moodboard Timer"
          className={`nuvra-panel nuvra-surface absolute right-0 top-full z-[1600] mt-2 w-[288px] border p-4 text-sm shadow-2xl ${surface}`}
        >
          <div className="mb-3 flex items-center gap-1.5">
            <span className="flex items-center gap-1.5 whitespace-nowrap text-[13px] font-semibold text-[#b289ef]">
              <SvgIcon name="timer" size={16} />
              Moodboard Timer
            </span>
            <button
              type="button"
              className={`ml-auto whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-semibold ${
                chime ? 'bg-[#b289ef]/15 text-[#b289ef]' : isLight ? 'bg-black/5 opacity-70' : 'bg-white/5 opacity-70'
              }`}
              title={chime ? 'Chime: On' : 'Chime: Off'}
              aria-label={chime ? 'Mute timer chime' : 'Unmute timer chime'}
              onClick={() => setChime((c) => !c)}
            >
              {chime ? 'Sound On' : 'Muted'}
            </button>
            <button type="button" aria-label="Close timer" title="Close timer" className="opacity-70 hover:opacity-100" onClick={() => setOpen(false)}>
              <SvgIcon name="close" size={14} />
            </button>
          </div>
          <div
            data-testid="timer-display"
            className={`text-center text-4xl font-bold tabular-nums ${timer.done ? 'text-[#b289ef]' : ''}`}
          >
            {formatTimerReadout(timer.remaining)}
          </div>
          <div className="mb-2 mt-1 text-center text-xs opacity-60">{timerStatus(timer)}</div>
          <div className={`mb-3 h-1 w-full overflow-hidden rounded-full ${isLight ? 'bg-black/10' : 'bg-white/10'}`}>
            <div
              className="h-full rounded-full transition-[width] duration-300"
              style={{ width: `${timerProgress(timer)}%`, background: ACCENT }}
            />
          </div>
          <div className="mb-3 grid grid-cols-3 gap-1.5">
            {timerPresets.map((m) => (
              <button
                key={m}
                type="button"
                className={`rounded-lg py-1 text-xs font-semibold ${
                  timer.total === m * 60 ? 'bg-[#b289ef] text-[#09090b]' : isLight ? 'bg-black/5 hover:bg-black/10' : 'bg-white/5 hover:bg-white/10'
                }`}
                onClick={() => apply(chooseMinutes(live.current.timer, m))}
              >
                {m} min
              </button>
            ))}
          </div>
          <div className="mb-3 flex gap-1.5">
            <input
              type="number"
              min={1}
              max={180}
              placeholder="Minutes"
              aria-label="Custom timer minutes"
              className={`min-w-0 flex-1 rounded-lg border px-2 py-1 text-xs outline-none focus:border-[#b289ef] ${
                isLight ? 'border-black/10 bg-white' : 'border-white/10 bg-black/30'
              }`}
              value={timer.customText}
              onChange={(e) => apply({ ...live.current.timer, customText: e.target.value })}
              onKeyDown={onCustomKey}
              onKeyUp={(e) => e.stopPropagation()}
            />
            <button
              type="button"
              className={`rounded-lg px-3 py-1 text-xs font-semibold ${isLight ? 'bg-black/5 hover:bg-black/10' : 'bg-white/5 hover:bg-white/10'}`}
              onClick={() => apply(setCustom(live.current.timer))}
            >
              Set
            </button>
          </div>
          <div className="flex gap-1.5">
            <button
              type="button"
              className="flex-1 rounded-lg bg-[#b289ef] py-1.5 text-xs font-bold text-[#09090b] hover:brightness-110"
              onClick={toggleRun}
            >
              {mainButtonLabel(timer)}
            </button>
            <button
              type="button"
              title="Add 5 minutes"
              className={`rounded-lg px-3 py-1.5 text-xs font-semibold ${isLight ? 'bg-black/5 hover:bg-black/10' : 'bg-white/5 hover:bg-white/10'}`}
              onClick={() => apply(addFiveMinutes(live.current.timer))}
            >
              +5m
            </button>
            <button
              type="button"
              title="Reset timer"
              aria-label="Reset timer"
              className={`rounded-lg px-2 py-1.5 ${isLight ? 'bg-black/5 hover:bg-black/10' : 'bg-white/5 hover:bg-white/10'}`}
              onClick={() => apply(resetTimer(live.current.timer))}
            >
              <SvgIcon name="refresh" size={14} />
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
