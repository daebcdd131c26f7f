// selectionOverlay: the frame around the selected items and the handles that
// move, resize and turn them, bend arrows and move line ends.
//
// It lives in the world element, so it is placed in world units and follows
// the camera; handle sizes that stay constant on screen are divided by the
// zoom. Every gesture changes the items through non-committing store calls
// and ends with one committing call, so one undo restores the state from
// before the gesture. Move, resize and rotate apply the pointer at most once
// per animation frame.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { rotateCursor, setGrabbingCursor, toolCursors } from './cursors';
import { draggedPositions, passedThreshold, type DragStarts } from './items/itemDrag';
import { ACCENT, isPassiveTool } from './items/itemStyle';
import { markTransforming } from './items/transforming';
import {
  arrowPoints,
  frameRotation,
  gestureZoom,
  isShapeOf,
  lineEndpoints,
  moveSet,
  passedResizeThreshold,
  planResize,
  planRotate,
  resizeCorners,
  resizePatches,
  resizeScale,
  rotateDelta,
  rotatePatches,
  selectedVisibleItems,
  selectionBounds,
  selectionCornerRadius,
  selectionLabel,
  type Box,
  type Corner,
  type ResizeCorner,
} from './selectionMath';
import './selectionOverlay.css';
import { useBoardStore } from './store';
import type { ArrowCurveStyle, BoardItem, Point } from './types';

const ROTATE_ANGLES: Record<Corner, number> = { nw: 0, ne: 90, se: 180, sw: 270 };
const RESIZE_CURSORS: Record<Corner, string> = {
  nw: toolCursors.resizeNwse,
  ne: toolCursors.resizeNesw,
  se: toolCursors.resizeNwse,
  sw: toolCursors.resizeNesw,
};
/** Where a resize handle of a lone circle or oval sits: on the ellipse at 45 degrees. */
const ROUND_NEAR = 0.1464;
const ROUND_FAR = 0.8536;
/** World units between the arrow's curve-style toggle and the frame's top. */
const TOGGLE_RISE = 36;
const DISC_SHADOW = '0 2px 8px rgba(0,0,0,0.3)';

interface Sample {
  x: number;
  y: number;
  shift: boolean;
}

/** A running gesture: its window listeners and how to end it early. */
interface Gesture {
  end: () => void;
}

/**
 * Window listeners for one gesture, from the press to the first mouse-up.
 * `coalesce` applies the latest pointer once per animation frame (and at once
 * at the mouse-up); otherwise every move applies directly.
 */
function runGesture(
  coalesce: boolean,
  apply: (sample: Sample) => void,
  finish: () => void,
  register: (gesture: Gesture | null) => void,
): void {
  let latest: Sample | null = null;
  let applied: Sample | null = null;
  let frame: number | null = null;
  const flush = () => {
    const sample = latest;
    latest = null;
    // A release where the pointer last was changes nothing: applying it
    // again would only hand every moved item a fresh, equal record.
    if (!sample || (applied && sample.x === applied.x && sample.y === applied.y && sample.shift === applied.shift)) return;
    applied = sample;
    apply(sample);
  };
  const onMove = (e: MouseEvent) => {
    latest = { x: e.clientX, y: e.clientY, shift: e.shiftKey };
    if (!coalesce) {
      flush();
      return;
    }
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      flush();
    });
  };
  const gesture: Gesture = {
    end: () => {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      flush();
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      register(null);
      finish();
    },
  };
  const onUp = (e: MouseEvent) => {
    latest = { x: e.clientX, y: e.clientY, shift: e.shiftKey };
    gesture.end();
  };
  register(gesture);
  window.addEventListener('mousemove', onMove, coalesce ? { passive: true } : undefined);
  window.addEventListener('mouseup', onUp);
}

/** Takes the press for the overlay: the board below never sees it. */
function consume(e: ReactMouseEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

function endTextEditing(): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && (focused.isContentEditable === true || focused.getAttribute('contenteditable') === 'true')) {
    focused.blur();
  }
  const store = useBoardStore.getState();
  if (store.editingTextId !== null) store.setEditingTextId(null);
}

function worldOffset(press: ReactMouseEvent, sample: Sample, z: number): Point {
  return { x: (sample.x - press.clientX) / z, y: (sample.y - press.clientY) / z };
}

/**
 * The items' change over one gesture: from the first step they repaint as
 * one, and the release commits one history step if anything changed.
 */
function transformSteps() {
  let moved = false;
  return {
    get moved() {
      return moved;
    },
    change() {
      if (!moved) markTransforming(true);
      moved = true;
    },
    finish() {
      if (!moved) return;
      markTransforming(false);
      useBoardStore.getState().commitHistory();
    },
  };
}

/** The pill above a selection that names what is selected, at the camera's zoom `zoom`. */
export function SelectionLabel({ text, zoom }: { text: string; zoom: number }) {
  const fontSize = 11 / zoom;
  return (
    <div
      data-selection-label="true"
      style={{
        position: 'absolute',
        left: 0,
        top: -2.2 * fontSize,
        padding: `${4 / zoom}px ${8 / zoom}px`,
        fontSize,
        lineHeight: 1,
        fontWeight: 600,
        whiteSpace: 'nowrap',
        color: '#000000',
        background: ACCENT,
        borderRadius: 999,
        pointerEvents: 'none',
      }}
    >
      {text}
    </div>
  );
}

export function SelectionOverlay() {
  const items = useBoardStore((s) => s.items);
  const selectedIds = useBoardStore((s) => s.selectedIds);
  // Nothing selected: camera motion must not render this component.
  const zoom = useBoardStore((s) => (s.selectedIds.length > 0 ? s.zoom : 1));
  const tool = useBoardStore((s) => s.tool);
  const theme = useBoardStore((s) => s.theme);
  const editingTextId = useBoardStore((s) => s.editingTextId);
  const [frozenBox, setFrozenBox] = useState<Box | null>(null);
  const gestureRef = useRef<Gesture | null>(null);
  const register = useCallback((gesture: Gesture | null) => {
    gestureRef.current = gesture;
  }, []);
  useEffect(() => () => gestureRef.current?.end(), []);

  const selection = useMemo(() => selectedVisibleItems(items, selectedIds), [items, selectedIds]);
  const z = gestureZoom(zoom);

  const beginSelectionMove = (e: ReactMouseEvent) => {
    const store = useBoardStore.getState();
    if (isPassiveTool(store.tool) || e.button !== 0) return;
    if (e.shiftKey) return; // a Shift press belongs to the board: it starts a marquee
    consume(e);
    endTextEditing();
    const state = useBoardStore.getState();
    const starts: DragStarts = moveSet(state.items, selectedVisibleItems(state.items, state.selectedIds));
    if (starts.size === 0) return;
    gestureRef.current?.end();
    setGrabbingCursor(true);
    const transform = transformSteps();
    runGesture(
      true,
      (sample) => {
        // Nothing moves before the pointer has travelled past the threshold,
        // so a click that jitters by a pixel neither shifts nor snaps anything.
        if (!transform.moved && !passedThreshold(e.clientX, e.clientY, sample.x, sample.y)) return;
        transform.change();
        const s = useBoardStore.getState();
        const d = worldOffset(e, sample, gestureZoom(s.zoom));
        s.setItemsPositions(draggedPositions(starts, d.x, d.y, s.gridSnap), false);
      },
      () => {
        setGrabbingCursor(false);
        transform.finish();
      },
      register,
    );
  };

  const beginSelectionResize = (corner: ResizeCorner) => (e: ReactMouseEvent) => {
    const store = useBoardStore.getState();
    if (isPassiveTool(store.tool)) return;
    consume(e);
    const plan = planResize(selectedVisibleItems(store.items, store.selectedIds), corner);
    if (!plan) return;
    gestureRef.current?.end();
    const transform = transformSteps();
    runGesture(
      true,
      (sample) => {
        const s = useBoardStore.getState();
        const d = worldOffset(e, sample, gestureZoom(s.zoom));
        if (!transform.moved && !passedResizeThreshold(d)) return;
        transform.change();
        const { sx, sy } = resizeScale(plan, d, sample.shift);
        s.updateItems(resizePatches(plan, sx, sy), false);
      },
      () => {
        transform.finish();
      },
      register,
    );
  };

  const beginSelectionRotate = (e: ReactMouseEvent) => {
    const store = useBoardStore.getState();
    if (isPassiveTool(store.tool)) return;
    consume(e);
    const current = selectedVisibleItems(store.items, store.selectedIds);
    const plan = planRotate(current);
    const box = selectionBounds(current);
    if (!plan || !box) return;
    gestureRef.current?.end();
    const cs = { x: plan.centre.x * store.zoom + store.panX, y: plan.centre.y * store.zoom + store.panY };
    const startAngle = Math.atan2(e.clientY - cs.y, e.clientX - cs.x);
    setFrozenBox(box);
    const transform = transformSteps();
    runGesture(
      true,
      (sample) => {
        const delta = rotateDelta(startAngle, Math.atan2(sample.y - cs.y, sample.x - cs.x), sample.shift);
        if (!transform.moved && Math.abs(delta) <= 0.01) return;
        transform.change();
        useBoardStore.getState().updateItems(rotatePatches(plan, delta), false);
      },
      () => {
        setFrozenBox(null);
        transform.finish();
      },
      register,
    );
  };

  /** A point drag of a line or an arrow: every move applies, the release commits. */
  const beginPointDrag = (e: ReactMouseEvent, from: Point, update: (to: Point, commit: boolean) => void) => {
    consume(e);
    gestureRef.current?.end();
    const z0 = gestureZoom(useBoardStore.getState().zoom);
    let to = from;
    runGesture(
      false,
      (sample) => {
        const d = worldOffset(e, sample, z0);
        to = { x: from.x + d.x, y: from.y + d.y };
        update(to, false);
      },
      () => update(to, true),
      register,
    );
  };

  const beginArrowAnchorDrag = (arrow: BoardItem, index: number, points: Point[]) => (e: ReactMouseEvent) => {
    const last = points.length - 1;
    let start = arrow.startPt ?? points[0];
    let end = arrow.endPt ?? points[last];
    const controls = (arrow.controlPoints ?? points.slice(1, last)).slice();
    const style: ArrowCurveStyle = arrow.arrowCurveStyle ?? 'rounded';
    beginPointDrag(e, points[index], (to, commit) => {
      if (index === 0) start = to;
      else if (index === last) end = to;
      else controls[index - 1] = to;
      useBoardStore.getState().updateItemArrowPoints(arrow.id, start, end, controls, style, commit);
    });
  };

  const beginArrowMidpointDrag = (arrow: BoardItem, segment: number, points: Point[]) => (e: ReactMouseEvent) => {
    const { start, end, controls, style } = arrowPoints(arrow);
    const a = points[segment];
    const b = points[segment + 1];
    const middle = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    const bent = [...controls.slice(0, segment), middle, ...controls.slice(segment)];
    useBoardStore.getState().updateItemArrowPoints(arrow.id, start, end, bent, style, false);
    beginPointDrag(e, middle, (to, commit) => {
      bent[segment] = to;
      useBoardStore.getState().updateItemArrowPoints(arrow.id, start, end, bent, style, commit);
    });
  };

  const removeControl = (arrow: BoardItem, index: number) => (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const { start, end, controls, style, points } = arrowPoints(arrow);
    if (index === 0 || index === points.length - 1 || controls.length <= 1) return;
    const remaining = controls.filter((_, i) => i !== index - 1);
    useBoardStore.getState().updateItemArrowPoints(arrow.id, start, end, remaining, style, true);
  };

  const beginLineEndDrag = (line: BoardItem, which: 'start' | 'end', start: Point, end: Point) => (e: ReactMouseEvent) => {
    beginPointDrag(e, which === 'start' ? start : end, (to, commit) => {
      useBoardStore
        .getState()
        .updateItemLinePoints(line.id, which === 'start' ? to : start, which === 'end' ? to : end, commit);
    });
  };

  if (tool === 'eraser' || selection.length === 0) return null;
  const B = frozenBox ?? selectionBounds(selection)!;
  const rotation = frameRotation(selection);
  const single = selection.length === 1 ? selection[0] : null;
  const singleLine = isShapeOf(selection, 'line');
  const singleArrow = isShapeOf(selection, 'arrow');
  const singleRound = isShapeOf(selection, 'circle', 'oval');
  const editing = single !== null && single.id === editingTextId;
  const anyUnlocked = selection.some((item) => !item.locked);
  const showResize = !editing && !singleLine && !singleArrow && anyUnlocked;
  const showRotate = showResize && !selection.some((item) => item.kind === 'node');
  const showSurface = (selection.length > 1 || single?.kind === 'stroke') && tool !== 'hand' && anyUnlocked;
  const radius = selectionCornerRadius(selection, B);

  const containerStyle: CSSProperties = {
    position: 'absolute',
    left: B.x,
    top: B.y,
    width: B.w,
    height: B.h,
    transform: rotation !== 0 ? `rotate(${rotation}deg)` : undefined,
    transformOrigin: '50% 50%',
    zIndex: 60,
    pointerEvents: 'none',
  };
  const handleSide = 11 / z;
  const rotateSide = 22 / z;
  const at = (p: Point) => ({ x: p.x - B.x, y: p.y - B.y });
  const disc = (centre: Point, side: number): CSSProperties => ({
    position: 'absolute',
    left: centre.x - side / 2,
    top: centre.y - side / 2,
    width: side,
    height: side,
    boxSizing: 'border-box',
    borderRadius: '50%',
    background: '#ffffff',
    border: `${1.95 / z}px solid ${ACCENT}`,
    boxShadow: DISC_SHADOW,
    cursor: toolCursors.grab,
    zIndex: 65,
    pointerEvents: 'auto',
  });

  const line = singleLine ? lineEndpoints(single!) : null;
  const arrow = singleArrow ? arrowPoints(single!) : null;
  const dark = theme !== 'light';

  return (
    <div data-selection-overlay="true" style={containerStyle}>
      {showSurface && (
        <div
          data-selection-drag-surface="true"
          style={{ position: 'absolute', inset: 0, borderRadius: radius, zIndex: 55, cursor: toolCursors.grab, pointerEvents: 'auto' }}
          onMouseDown={beginSelectionMove}
        />
      )}
      {!singleLine && !singleArrow && (
        <div
          data-selection-border="true"
          style={{
            position: 'absolute',
            inset: 0,
            pointerEvents: 'none',
            border: `${1.5 / z}px solid ${ACCENT}`,
            borderRadius: radius,
          }}
        />
      )}
      {showRotate &&
        resizeCorners.map(({ corner, dirX, dirY }) => (
          <div
            key={`rotate-${corner}`}
            role="button"
            aria-label="Rotate selection"
            title="Drag to rotate (hold Shift for 15° steps)"
            data-selection-rotate={corner}
            style={{
              position: 'absolute',
              left: (dirX < 0 ? 0 : B.w) - (dirX < 0 ? 0.78 : 0.22) * rotateSide,
              top: (dirY < 0 ? 0 : B.h) - (dirY < 0 ? 0.78 : 0.22) * rotateSide,
              width: rotateSide,
              height: rotateSide,
              zIndex: 62,
              cursor: rotateCursor(ROTATE_ANGLES[corner]),
              pointerEvents: 'auto',
            }}
            onMouseDown={beginSelectionRotate}
          />
        ))}
      <SelectionLabel text={selectionLabel(selection)} zoom={z} />
      {showResize &&
        resizeCorners.map((c) => {
          const fx = singleRound ? (c.dirX < 0 ? ROUND_NEAR : ROUND_FAR) : c.dirX < 0 ? 0 : 1;
          const fy = singleRound ? (c.dirY < 0 ? ROUND_NEAR : ROUND_FAR) : c.dirY < 0 ? 0 : 1;
          return (
            <div
              key={`resize-${c.corner}`}
              role="button"
              aria-label={`Resize ${c.corner}`}
              data-selection-handle={c.corner}
              style={{
                position: 'absolute',
                left: fx * B.w - handleSide / 2,
                top: fy * B.h - handleSide / 2,
                width: handleSide,
                height: handleSide,
                boxSizing: 'border-box',
                background: '#ffffff',
                borderRadius: 2 / z,
                border: `${1.5 / z}px solid ${ACCENT}`,
                boxShadow: '0 1px 2px rgba(0,0,0,0.22)',
                zIndex: 65,
                cursor: RESIZE_CURSORS[c.corner],
                pointerEvents: 'auto',
              }}
              onMouseDown={beginSelectionResize(c)}
            />
          );
        })}
      {line && (
        <>
          <div
            className="nuvra-selection-disc"
            role="button"
            aria-label="Line Start Endpoint"
            title="Drag endpoint to move line start"
            data-line-endpoint="start"
            style={disc(at(line.start), handleSide)}
            onMouseDown={beginLineEndDrag(single!, 'start', line.start, line.end)}
          />
          <div
            className="nuvra-selection-disc"
            role="button"
            aria-label="Line End Endpoint"
            title="Drag endpoint to move line end"
            data-line-endpoint="end"
            style={disc(at(line.end), handleSide)}
            onMouseDown={beginLineEndDrag(single!, 'end', line.start, line.end)}
          />
        </>
      )}
      {arrow && (
        <>
          <div
            data-arrow-style-toggle="true"
            style={{
              position: 'absolute',
              right: 0,
              top: -TOGGLE_RISE,
              transform: 'translateY(-100%)',
              display: 'flex',
              gap: 2,
              padding: 2,
              borderRadius: 999,
              background: dark ? 'rgba(18,18,24,0.95)' : 'rgba(255,255,255,0.95)',
              border: `1px solid ${dark ? 'rgba(255,255,255,0.12)' : 'rgba(0,0,0,0.12)'}`,
              pointerEvents: 'auto',
              zIndex: 66,
            }}
            onMouseDown={(e) => e.stopPropagation()}
          >
            {(['rounded', 'sharp'] as const).map((style) => (
              <button
                key={style}
                type="button"
                aria-label={style === 'rounded' ? 'Rounded Arrow' : 'Sharp Arrow'}
                data-testid={`arrow-style-${style}`}
                style={{
                  padding: '2px 10px',
                  borderRadius: 999,
                  fontSize: 11,
                  fontWeight: 600,
                  border: 'none',
                  cursor: 'pointer',
                  background: arrow.style === style ? ACCENT : 'transparent',
                  color: arrow.style === style ? '#000000' : dark ? '#f4f4f5' : '#18181b',
                }}
                onClick={(e) => {
                  e.stopPropagation();
                  useBoardStore.getState().setArrowCurveStyle(single!.id, style);
                }}
              >
                {style === 'rounded' ? 'Rounded' : 'Sharp'}
              </button>
            ))}
          </div>
          {arrow.points.slice(0, -1).map((p, segment) => {
            const q = arrow.points[segment + 1];
            const side = 9 / z;
            const m = at({ x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 });
            return (
              <div
                key={`mid-${segment}`}
                className="nuvra-selection-midpoint"
                role="button"
                aria-label={`Midpoint Anchor ${segment}`}
                title="Drag midpoint to add a new bend anchor"
                data-arrow-midpoint={segment}
                style={{
                  ...disc(m, side),
                  background: ACCENT,
                  border: '1.5px solid #ffffff',
                  boxShadow: '0 1px 4px rgba(0,0,0,0.3)',
                  cursor: toolCursors.connect,
                  zIndex: 64,
                }}
                onMouseDown={beginArrowMidpointDrag(single!, segment, arrow.points)}
              />
            );
          })}
          {arrow.points.map((p, index) => {
            const end = index === 0 || index === arrow.points.length - 1;
            return (
              <div
                key={`anchor-${index}`}
                className="nuvra-selection-disc"
                role="button"
                aria-label={index === 0 ? 'Start Anchor' : end ? 'End Anchor' : `Control Anchor ${index}`}
                title={end ? 'Drag anchor to reposition arrow endpoint' : 'Drag anchor to bend arrow (double-click to remove)'}
                data-arrow-anchor={index}
                style={disc(at(p), (end ? 13 : 11) / z)}
                onMouseDown={beginArrowAnchorDrag(single!, index, arrow.points)}
                onDoubleClick={removeControl(single!, index)}
              />
            );
          })}
        </>
      )}
    </div>
  );
}

/** The overlay under its own name, for readers who search for it. */
export const selectionOverlay = SelectionOverlay;
