// The floating bar of the draw tool: the pen bar (pen types, colour, size)
// while drawing freehand, the shape bar (shapes, colour, fill) otherwise.
import { useEffect, useRef, type ReactNode } from 'react';
import { SvgIcon, type IconName } from '../icons';
import { useBoardStore } from '../store';
import type { DrawShape, PenType } from '../types';

const PEN_BUTTONS: ReadonlyArray<{ type: PenType; icon: IconName; label: string }> = [
  { type: 'pen', icon: 'pen', label: 'Pen (1)' },
  { type: 'marker', icon: 'penMarker', label: 'Marker (2)' },
  { type: 'highlighter', icon: 'penHighlighter', label: 'Highlighter (3)' },
  { type: 'fountain', icon: 'penFountain', label: 'Fountain (4)' },
];

const SHAPE_BUTTONS: ReadonlyArray<{ shape: DrawShape; icon: IconName; label: string }> = [
  { shape: 'rect', icon: 'shapeRect', label: 'Rectangle' },
  { shape: 'circle', icon: 'shapeCircle', label: 'Circle' },
  { shape: 'line', icon: 'shapeLine', label: 'Line' },
  { shape: 'arrow', icon: 'shapeArrow', label: 'Arrow' },
];

function BarButton({ active, title, label, onClick, children }: { active: boolean; title: string; label?: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={label ?? title}
      aria-pressed={active}
      onClick={onClick}
      className={`flex h-8 w-8 items-center justify-center rounded-full transition-colors ${
        active ? 'bg-[#b289ef] text-black' : 'hover:bg-[#b289ef]/20'
      }`}
    >
      {children}
    </button>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <span className="px-1 text-[10px] font-bold uppercase tracking-wider text-[#b289ef]">{children}</span>;
}

function Divider() {
  return <span className="mx-1 h-6 w-px bg-current opacity-20" aria-hidden="true" />;
}

/** The pen bar or the shape bar, whichever the current sub-tool needs. */
export function PenBar() {
  const ref = useRef<HTMLDivElement>(null);
  const theme = useBoardStore((s) => s.theme);
  const drawShape = useBoardStore((s) => s.drawShape);
  const penType = useBoardStore((s) => s.penType);
  const brushSize = useBoardStore((s) => s.brushSize);
  const brushColor = useBoardStore((s) => s.brushColor);
  const shapeFilled = useBoardStore((s) => s.shapeFilled);
  const isPen = drawShape === 'pen';
  const closed = drawShape === 'rect' || drawShape === 'circle' || drawShape === 'oval';

  // A press on the bar belongs to the bar: no listener of the board or the window sees it.
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const stop = (e: Event) => e.stopPropagation();
    el.addEventListener('mousedown', stop);
    el.addEventListener('pointerdown', stop);
    return () => {
      el.removeEventListener('mousedown', stop);
      el.removeEventListener('pointerdown', stop);
    };
  }, []);

  const store = useBoardStore.getState;
  const look =
    theme === 'light' ? 'border-black/10 bg-white/95 text-[#18181b]' : 'border-white/10 bg-[#121218]/90 text-[#e4e4e7]';

  return (
    <div
      ref={ref}
      role="toolbar"
      aria-label={isPen ? 'Pen' : 'Shape'}
      data-testid={isPen ? 'pen-bar' : 'shape-bar'}
      className={`fixed bottom-[88px] left-1/2 z-[2001] flex -translate-x-1/2 items-center gap-1 border px-3 py-2 shadow-xl backdrop-blur-md ${look}`}
      style={{ borderRadius: 'var(--nuvra-radius)' }}
    >
      {isPen ? (
        <>
          <Heading>Pen</Heading>
          {PEN_BUTTONS.map((b) => (
            <BarButton
              key={b.type}
              active={penType === b.type}
              title={b.label}
              onClick={() => {
                store().setPenType(b.type);
                store().setDrawShape('pen');
              }}
            >
              <SvgIcon name={b.icon} size={18} />
            </BarButton>
          ))}
          <Divider />
          <input
            type="color"
            title="Brush color"
            aria-label="Brush color"
            value={brushColor}
            onChange={(e) => store().setBrush(brushSize, e.target.value)}
            className="h-7 w-7 cursor-pointer rounded-full border-0 bg-transparent p-0"
          />
          <input
            type="range"
            min={1}
            max={50}
            title="Brush size"
            aria-label="Brush size"
            value={brushSize}
            onChange={(e) => store().setBrush(Number(e.target.value), brushColor)}
            className="w-24 accent-[#b289ef]"
          />
        </>
      ) : (
        <>
          <Heading>Shape</Heading>
          {SHAPE_BUTTONS.map((b) => (
            <BarButton key={b.shape} active={drawShape === b.shape} title={b.label} onClick={() => store().setDrawShape(b.shape)}>
              <SvgIcon name={b.icon} size={18} />
            </BarButton>
          ))}
          <Divider />
          <input
            type="color"
            title="Shape color"
            aria-label="Shape color"
            value={brushColor}
            onChange={(e) => store().setBrush(brushSize, e.target.value)}
            className="h-7 w-7 cursor-pointer rounded-full border-0 bg-transparent p-0"
          />
          {closed && (
            <>
              <Divider />
              <BarButton active={!shapeFilled} title="Outline only" label="Outline shape" onClick={() => store().setShapeFilled(false)}>
                <SvgIcon name="shapeRect" size={18} />
              </BarButton>
              <BarButton active={shapeFilled} title="Filled shape" onClick={() => store().setShapeFilled(true)}>
                <SvgIcon name="shapeRect" fill size={18} />
              </BarButton>
            </>
          )}
        </>
      )}
    </div>
  );
}
