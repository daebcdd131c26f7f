// The vector drawing shared by strokes and shapes: one stretched svg of class
// "nuvra-stroke" (the exporter serialises it), an outline, and for open
// outlines an invisible wider path that takes the pointer.
import { useEffect, useId, useMemo, useState, type CSSProperties, type ReactNode } from 'react';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { useLiveRoot } from './liveBox';
import { ACCENT, NOT_ALLOWED, PLACEMENT_AND_SIZE, baseItemStyle, isPassiveTool, sizeOr, useContentRecord, useLatest, type ItemRenderProps } from './itemStyle';

const GLOW_BLUR_PX = 6;
const HIGHLIGHT_GLOW_PX = 8;

export function isLineLike(item: ItemRenderProps['item']): boolean {
  return item.kind === 'shape' && (item.shape === 'line' || item.shape === 'arrow');
}

/** Strokes and lines are drawn as outlines only; rectangles, circles and ovals are closed. */
export function isOutlineOnly(item: ItemRenderProps['item']): boolean {
  return item.kind === 'stroke' || isLineLike(item);
}

export function hitWidth(strokeWidth: number | undefined): number {
  return Math.max(20, (strokeWidth ?? 4) + 16);
}

/**
 * Path texts from this length on get their hit path a frame after the
 * drawing. The engine parses a path's text once per element, and for a long
 * freehand stroke (a 5,000-sample ribbon is some 286,000 characters) the
 * second parse would otherwise hold back the frame that first shows it.
 */
export const LATE_HIT_PATH_CHARS = 20_000;

/**
 * Whether the hit path of the text `d` may be in the page: at once for
 * a short text, from the frame after the drawing's for a long one.
 */
function useHitPathReady(d: string, late: boolean): boolean {
  const [readyFor, setReadyFor] = useState<string | null>(null);
  useEffect(() => {
    if (!late) return;
    const frame = requestAnimationFrame(() => setReadyFor(d));
    return () => cancelAnimationFrame(frame);
  }, [d, late]);
  return !late || readyFor === d;
}

/**
 * A drop shadow as an SVG filter. CSS drop-shadow() on an element inside an
 * svg draws nothing in WebKitGTK (the page's real engine), while an SVG
 * filter draws the same glow in every engine. The region is in user units
 * around the whole drawing: a box relative to the path's bounds would be
 * empty for a straight horizontal or vertical line and hide it.
 */
function GlowFilter({ id, color, blurPx, w, h, opacity = 1 }: { id: string; color: string; blurPx: number; w: number; h: number; opacity?: number }) {
  const pad = blurPx * 3 + 64;
  return (
    <filter id={id} filterUnits="userSpaceOnUse" x={-pad} y={-pad} width={w + 2 * pad} height={h + 2 * pad} colorInterpolationFilters="sRGB">
      <feDropShadow dx={0} dy={0} stdDeviation={blurPx / 2} floodColor={color} floodOpacity={opacity} />
    </filter>
  );
}

export function VectorItem({ item, isSelected, tool, onBeginDrag, children }: ItemRenderProps & { children?: ReactNode }) {
  const uid = useId();
  const outlineOnly = isOutlineOnly(item);
  const rootStyle: CSSProperties = { ...baseItemStyle(item, tool) };
  if (outlineOnly) rootStyle.pointerEvents = 'none';

  // The drawing is made again only when something it shows changes, not
  // when the item is moved or turned; its handler reaches the latest record.
  const content = useContentRecord(item);
  // A resize that leaves the view box as it is stretches the same paths: only
  // the svg's own size is set again.
  const shape = useContentRecord(item, PLACEMENT_AND_SIZE);
  const latest = useLatest(item);
  const rootRef = useLiveRoot<HTMLDivElement>(item.id);
  const latestDrag = useLatest(onBeginDrag);
  const hitReady = useHitPathReady(content.d ?? '', outlineOnly && (content.d?.length ?? 0) >= LATE_HIT_PATH_CHARS);
  const viewW = Math.max(1, content.svgW ?? content.w);
  const viewH = Math.max(1, content.svgH ?? content.h);
  const paths = useMemo(() => {
    const content = shape;
    const filled = content.fill !== undefined && content.fill !== 'none';
    const hitCursor = content.locked ? NOT_ALLOWED : tool === 'eraser' ? toolCursors.eraser : toolCursors.grab;
    const showHighlight = isSelected && isLineLike(content);
    const glow = Boolean(content.glow) && typeof content.stroke === 'string';
    const outlineOnly = isOutlineOnly(content);
    const passive = isPassiveTool(tool);
    const glowId = `${uid}glow`;
    const highlightId = `${uid}hl`;
    return (
      <>
        {(showHighlight || glow) && (
          <defs>
            {showHighlight && <GlowFilter id={highlightId} color="rgba(178,137,239,0.9)" blurPx={HIGHLIGHT_GLOW_PX} w={viewW} h={viewH} />}
            {glow && <GlowFilter id={glowId} color={content.stroke!} blurPx={GLOW_BLUR_PX} w={viewW} h={viewH} />}
          </defs>
        )}
        {showHighlight && (
          <path
            d={content.d}
            fill="none"
            stroke={ACCENT}
            strokeWidth={(content.strokeWidth ?? 2) + 6}
            strokeOpacity={0.65}
            strokeLinecap="round"
            strokeLinejoin="round"
            filter={`url(#${highlightId})`}
            pointerEvents="none"
          />
        )}
        <path
          d={content.d}
          fill={content.fill ?? 'none'}
          stroke={content.stroke}
          strokeWidth={content.strokeWidth}
          strokeOpacity={content.strokeOpacity}
          strokeLinecap="round"
          strokeLinejoin="round"
          filter={glow ? `url(#${glowId})` : undefined}
          pointerEvents={outlineOnly ? 'none' : undefined}
        />
        {outlineOnly && hitReady && (
          <path
            data-stroke-hit="true"
            d={content.d}
            fill={filled ? 'transparent' : 'none'}
            stroke="transparent"
            strokeWidth={hitWidth(content.strokeWidth)}
            strokeLinecap="round"
            strokeLinejoin="round"
            {...styleWithNamedCursor({ cursor: hitCursor })}
            pointerEvents={passive ? 'none' : filled ? 'all' : 'stroke'}
            onMouseDown={(e) => latestDrag.current(e, latest.current)}
          />
        )}
      </>
    );
  }, [shape, viewW, viewH, isSelected, tool, uid, hitReady]); // latest and latestDrag are stable refs
  const drawing = useMemo(() => {
    const svgStyle: CSSProperties = { overflow: 'visible', display: 'block' };
    if (isOutlineOnly(content)) svgStyle.pointerEvents = 'none';
    return (
      <svg
        className="nuvra-stroke"
        viewBox={`0 0 ${viewW} ${viewH}`}
        preserveAspectRatio="none"
        width={sizeOr(content.w, viewW)}
        height={sizeOr(content.h, viewH)}
        style={svgStyle}
      >
        {paths}
      </svg>
    );
  }, [content, viewW, viewH, paths]);

  return (
    <div
      ref={rootRef}
      className="board-item"
      data-layer-type={item.kind}
      data-item-id={item.id}
      {...styleWithNamedCursor(rootStyle)}
      onMouseDown={outlineOnly ? undefined : (e) => onBeginDrag(e, item)}
    >
      {drawing}
      {children}
    </div>
  );
}
