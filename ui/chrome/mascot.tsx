import { useEffect, useRef, useState } from 'react';
import { useBoardStore } from '../board/store';
import { eyesTransform, eyeTarget, stepEyes, type Offset } from './mascotEyes';

const EYE_OPEN = 5.4;
const EYE_WAKING = 1.4;
const EYE_SHUT = 0.8;
const EYE_COLOUR = '#D99EFF';
const OPEN_AFTER_MS = 200;
const MOOD_BLINK_MS = 160;
const CLICK_BLINK_MS = 150;
const IDLE_BLINK_MS = 130;

export interface MascotProps {
  theme?: 'dark' | 'light';
  width?: number;
  height?: number;
  closedEyes?: boolean;
}

function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)').matches
    : false;
}

/**
 * The face in the top bar. Its eyes follow the pointer through a ref and an
 * animation-frame loop that writes one attribute: a mouse move never renders
 * React. Blinks (rare) are ordinary state.
 */
export function Mascot({ theme = 'dark', width = 88, height = 70, closedEyes = false }: MascotProps) {
  const isLight = theme === 'light';
  const mood = useBoardStore((s) => s.mascotMood);
  const rootRef = useRef<HTMLDivElement>(null);
  const eyesRef = useRef<SVGGElement>(null);
  const [opened, setOpened] = useState(false);
  const [blinking, setBlinking] = useState(false);
  const [reducedMotion, setReducedMotion] = useState(prefersReducedMotion);
  const blinkTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const blinkRef = useRef<(ms: number) => void>(() => {});

  blinkRef.current = (ms: number) => {
    if (blinkTimer.current !== null) clearTimeout(blinkTimer.current);
    setBlinking(true);
    blinkTimer.current = setTimeout(() => {
      blinkTimer.current = null;
      setBlinking(false);
    }, ms);
  };

  // Eyes open shortly after mounting; idle blinks at random intervals.
  useEffect(() => {
    const openTimer = setTimeout(() => setOpened(true), OPEN_AFTER_MS);
    let idle: ReturnType<typeof setTimeout>;
    const schedule = () => {
      idle = setTimeout(() => {
        blinkRef.current(IDLE_BLINK_MS);
        schedule();
      }, 3000 + Math.random() * 2600);
    };
    schedule();
    return () => {
      clearTimeout(openTimer);
      clearTimeout(idle);
      if (blinkTimer.current !== null) clearTimeout(blinkTimer.current);
    };
  }, []);

  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const mq = window.matchMedia('(prefers-reduced-motion: reduce)');
    const onChange = () => setReducedMotion(mq.matches);
    mq.addEventListener?.('change', onChange);
    return () => mq.removeEventListener?.('change', onChange);
  }, []);

  // A new mood other than "default" shows as one blink.
  const lastMood = useRef(mood);
  useEffect(() => {
    if (mood === lastMood.current) return;
    lastMood.current = mood;
    if (mood !== 'default') blinkRef.current(MOOD_BLINK_MS);
  }, [mood]);

  // Pointer following, outside React.
  useEffect(() => {
    const centre = { x: window.innerWidth / 2, y: 47 };
    const measure = () => {
      const box = rootRef.current?.getBoundingClientRect();
      if (box && box.width > 0) {
        centre.x = box.left + box.width / 2;
        centre.y = box.top + box.height / 2;
      }
    };
    measure();
    let target: Offset = { x: 0, y: 0 };
    let current: Offset = { x: 0, y: 0 };
    let frame = 0;
    const step = () => {
      frame = 0;
      const { next, moving } = stepEyes(current, target);
      current = next;
      eyesRef.current?.setAttribute('transform', eyesTransform(current));
      if (moving) frame = requestAnimationFrame(step);
    };
    const onMove = (e: MouseEvent) => {
      target = eyeTarget(e.clientX, e.clientY, centre.x, centre.y);
      if (frame === 0) frame = requestAnimationFrame(step);
    };
    window.addEventListener('mousemove', onMove, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('resize', measure);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);

  const eyeHeight = blinking || closedEyes ? EYE_SHUT : opened ? EYE_OPEN : EYE_WAKING;
  const eyeStyle = {
    transformBox: 'fill-box' as const,
    transformOrigin: 'center',
    transform: `scaleY(${(eyeHeight / EYE_OPEN).toFixed(4)})`,
    transition: reducedMotion ? 'none' : 'transform 0.16s cubic-bezier(0.4, 0, 0.2, 1)',
  };
  const eye = (cx: number) => (
    <rect x={cx - 0.8} y={7.8 - EYE_OPEN / 2} width={1.6} height={EYE_OPEN} rx={0.8} fill={EYE_COLOUR} style={eyeStyle} />
  );

  return (
    <div
      ref={rootRef}
      title="Nuvra Mascot"
      data-testid="mascot"
      data-mood={mood}
      data-eye-height={eyeHeight}
      className="pointer-events-auto cursor-pointer transition-transform duration-200 hover:scale-105 active:scale-95"
      style={{
        width,
        height,
        filter: isLight ? 'drop-shadow(0 2px 6px rgba(0,0,0,0.18))' : 'drop-shadow(0 4px 10px rgba(0,0,0,0.45))',
      }}
      onClick={() => blinkRef.current(CLICK_BLINK_MS)}
    >
      <svg viewBox="0 0 20 16" width={width} height={height} preserveAspectRatio="none" aria-hidden="true">
        <rect width={20} height={16} rx={3.2} fill={isLight ? '#111111' : '#ffffff'} />
        <g ref={eyesRef} data-testid="mascot-eyes">
          {eye(7.2)}
          {eye(12.8)}
        </g>
      </svg>
    </div>
  );
}
