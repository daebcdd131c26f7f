// The connections between items, drawn in one vector layer in world units
// inside the world element, so the camera transform moves and scales them
// with the items.
//
// Cost: with no connection and no connection drag the layer does not exist
// and subscribes to that condition only. Otherwise each render builds one
// map from id to item; every connection is a memoised group that looks its
// two items up there and re-renders only when its record, one of its two
// items, or its selection, hover or editing state changed. Dragging an item
// therefore redraws only the connections that touch it. Connections far
// outside the view are left out of the page, like the items, after a test
// of their two item boxes; the view they are tested against follows the
// camera when it comes to rest, never while it moves.
//
// Two WebKitGTK rules shape the drawing:
// - Glows are SVG filters rather than CSS drop-shadow() functions: WebKit
//   accepts the CSS form on SVG shapes but does not draw it. A filter's
//   region is given in user units around the curve, because a level curve
//   has a bounding box of zero height and a box-relative region would hide it.
// - WebKit resolves a shape's marker only when the shape is created and keeps
//   drawing the old arrowhead when marker-end changes. The line is therefore
//   created anew when the connection is selected or deselected, and the
//   change of colour and width is played on the new element.
//
// Without accelerated compositing WebKit blurs a glow over its whole filter
// region every time anything under it repaints, however little of it is in
// view; a long curve's region can be many times the window. The selected
// connection's region is therefore cut to the part of the world the layer
// keeps (the cull), which always holds the view.
import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type JSX, type MouseEvent, type RefObject } from 'react';
import { ConnectionLabel, LABEL_BOX_H, LABEL_BOX_W } from './connectionsLabel';
import { ContentBoundary } from './items/contentBoundary';
import {
  ACCENT,
  SELECTED_LINE,
  clipRegion,
  connectionEnds,
  connectionMayShow,
  itemsById,
  pathRegion,
  rubberBandPath,
  type Region,
} from './connectionsPaths';
import { connectionCurve } from './geometry';
import { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM, type Rect } from './items/culling';
import { sameBesidesGeometry, useDrawnRecords } from './drawnRecords';
import { FAR_CANVAS_ZOOM } from './items/farCanvas';
import { useFiledElement } from './items/liveBox';
import { isTransforming, useHeldWhileLanding, useLandingHeld } from './items/transforming';
import { changedPositions, endPositions } from './itemIndex';
import { useBoardStore } from './store';
import { currentView, useViewCull } from './viewCull';
import { momentOf, sameMoment, useGatedItems, type Moment, type PassStep } from './itemsGate';
import type { BoardItem, Connection, PendingConnection } from './types';

const layerStyle: CSSProperties = {
  position: 'absolute',
  left: 0,
  top: 0,
  width: 1,
  height: 1,
  overflow: 'visible',
  zIndex: 11,
  pointerEvents: 'none',
};

const groupStyle: CSSProperties = { pointerEvents: 'auto' };
const hitStyle: CSSProperties = { pointerEvents: 'stroke', cursor: 'pointer' };
const noPointer: CSSProperties = { pointerEvents: 'none' };
const LINE_TRANSITION = 'stroke 0.15s, stroke-width 0.15s';

const ARROW_PATH = 'M 0 1.5 L 8 5 L 0 8.5 z';
const ARROW_MARKER = 'conn-arrow';
const ARROW_MARKER_SELECTED = 'conn-arrow-selected';
const GLOW_FILTER = 'conn-glow';
const BAND_FILTER = 'conn-band-glow';
const BAND_DOT_FILTER = 'conn-band-dot-glow';

/** The drop-shadow(0 0 blur colour) of CSS as an SVG filter over `region`. */
function ShadowFilter({ id, region, blur, color, opacity }: { id: string; region: Region; blur: number; color: string; opacity: number }) {
  return (
    <filter
      id={id}
      filterUnits="userSpaceOnUse"
      x={region.x}
      y={region.y}
      width={region.width}
      height={region.height}
      colorInterpolationFilters="sRGB"
    >
      {/* CSS blur radii are twice the standard deviation. */}
      <feDropShadow dx={0} dy={0} stdDeviation={blur / 2} floodColor={color} floodOpacity={opacity} />
    </filter>
  );
}

function ArrowMarker({ id, size, fill }: { id: string; size: number; fill: string }) {
  return (
    <marker
      id={id}
      viewBox="0 0 10 10"
      refX={8}
      refY={5}
      markerWidth={size}
      markerHeight={size}
      markerUnits="strokeWidth"
      orient="auto-start-reverse"
    >
      <path d={ARROW_PATH} fill={fill} />
    </marker>
  );
}

export function Markers() {
  return (
    <defs>
      <ArrowMarker id={ARROW_MARKER} size={7} fill={ACCENT} />
      <ArrowMarker id={ARROW_MARKER_SELECTED} size={8} fill={SELECTED_LINE} />
    </defs>
  );
}

interface LayerEvents {
  enter: (id: string) => void;
  leave: (id: string) => void;
  startEdit: (id: string) => void;
  endEdit: (id: string) => void;
}

interface GroupProps {
  connection: Connection;
  from: BoardItem | undefined;
  to: BoardItem | undefined;
  selected: boolean;
  hovered: boolean;
  editing: boolean;
  labels: LabelDetail;
  events: LayerEvents;
  /** Where the glow of a selected connection can be seen (the cull); null for the others, so a camera move does not redraw them. */
  glowBounds: Rect | null;
  /** Whether a change of its selection plays the change of colour and width. */
  fade: boolean;
}

/**
 * How labels are drawn at the zoom the layer was culled at: in full, as a
 * plain pill without the blur behind it and the shadow (from far away, each
 * blurred pill is an expensive layer of its own in every engine), or not at
 * all once their text would be a pixel or two high. The label of the
 * selected, hovered or edited connection is always drawn in full.
 */
type LabelDetail = 'full' | 'plain' | 'none';

interface LineLook {
  stroke: string;
  width: number;
}

/**
 * Plays the 0.15 s change of colour and width on a line that was just
 * created for a new selection state; a change of colour alone keeps the
 * element and runs its CSS transition.
 */
function useSelectionFade(ref: RefObject<SVGPathElement | null>, selected: boolean, look: LineLook, fade: boolean) {
  const shown = useRef<{ selected: boolean; look: LineLook } | null>(null);
  useLayoutEffect(() => {
    const before = shown.current;
    shown.current = { selected, look };
    const el = ref.current;
    if (!fade || !el || !before || before.selected === selected || typeof el.animate !== 'function') return;
    el.animate(
      [
        { stroke: before.look.stroke, strokeWidth: String(before.look.width) },
        { stroke: look.stroke, strokeWidth: String(look.width) },
      ],
      { duration: 150, easing: 'ease' },
    );
  });
}

/** Each connection's group element in the page, by the connection's id. */
const groupElements = new Map<string, SVGGElement>();
/** Connections whose curve was written onto their group since they were last drawn from their ends. */
const writtenCurves = new Set<string>();

/** A stable ref that files the group element of connection `id` in groupElements. */
function useGroupElement(id: string): (el: SVGGElement | null) => void {
  return useFiledElement(id, groupElements, writtenCurves);
}

/**
 * Writes the curve between `from` and `to` onto a connection's group as
 * ConnectionGroup draws it for a connection that is neither selected,
 * hovered nor edited: the hit line's and the line's path, and the label's
 * box around the curve's middle.
 */
function writeCurve(group: SVGGElement, connection: Connection, from: BoardItem, to: BoardItem): void {
  const ends = connectionEnds(connection, from, to);
  if (!ends) return;
  const curve = connectionCurve(ends.start, ends.end);
  for (let child = group.firstElementChild; child !== null; child = child.nextElementSibling) {
    if (child.tagName === 'path') child.setAttribute('d', curve.d);
    else if (child.tagName === 'foreignObject') {
      child.setAttribute('x', String(curve.midX - LABEL_BOX_W / 2));
      child.setAttribute('y', String(curve.midY - LABEL_BOX_H / 2));
    }
  }
}

export const ConnectionGroup = memo(function ConnectionGroup({
  connection,
  from,
  to,
  selected,
  hovered,
  editing,
  labels,
  events,
  glowBounds,
  fade,
}: GroupProps) {
  const ends = connectionEnds(connection, from, to);
  const curve = ends && connectionCurve(ends.start, ends.end);
  const look: LineLook = { stroke: selected ? SELECTED_LINE : connection.color || ACCENT, width: selected ? 2.5 : 2 };
  const lineRef = useRef<SVGPathElement>(null);
  const groupRef = useGroupElement(connection.id);
  useSelectionFade(lineRef, selected, look, fade);
  // A step of a gesture moves the line and leaves its look: React then has
  // one style object less to compare member by member.
  const lineStyle = useMemo<CSSProperties>(
    () => ({ stroke: look.stroke, strokeWidth: look.width, opacity: selected ? 1 : 0.85, cursor: 'pointer', transition: LINE_TRANSITION }),
    [look.stroke, look.width, selected],
  );
  if (!curve) return null;
  const { id } = connection;
  const { d } = curve;
  const select = (e: MouseEvent) => {
    e.stopPropagation();
    useBoardStore.getState().selectConnection(id);
  };
  const label = typeof connection.label === 'string' ? connection.label : '';
  const whole = selected ? pathRegion(d, 32) : null;
  // Entirely outside the cull, the glow cannot be seen (and a filter region
  // of no size would draw the glow's path unblurred).
  const clipped = whole && glowBounds ? clipRegion(whole, glowBounds) : whole;
  const region = clipped && clipped.width > 0 && clipped.height > 0 ? clipped : null;

  return (
    <g
      ref={groupRef}
      className="connection-group"
      data-connection-id={id}
      style={groupStyle}
      onMouseEnter={() => events.enter(id)}
      onMouseLeave={() => events.leave(id)}
    >
      <path d={d} fill="none" stroke="transparent" strokeWidth={20} style={hitStyle} onClick={select} />
      {selected && region && (
        <>
          <ShadowFilter id={GLOW_FILTER} region={region} blur={8} color={ACCENT} opacity={0.9} />
          <path
            d={d}
            fill="none"
            stroke={ACCENT}
            strokeWidth={5}
            opacity={0.6}
            filter={`url(#${GLOW_FILTER})`}
            style={noPointer}
            data-part="glow"
          />
        </>
      )}
      <path
        key={selected ? 'selected' : 'idle'}
        ref={lineRef}
        d={d}
        fill="none"
        markerEnd={`url(#${selected ? ARROW_MARKER_SELECTED : ARROW_MARKER})`}
        style={lineStyle}
        data-part="line"
        onClick={select}
      />
      {(selected || hovered || editing || (label !== '' && labels !== 'none')) && (
        <ConnectionLabel
          plain={labels === 'plain' && !selected && !hovered && !editing}
          id={id}
          label={label}
          midX={curve.midX}
          midY={curve.midY}
          selected={selected}
          hovered={hovered}
          editing={editing}
          onStartEdit={events.startEdit}
          onEndEdit={events.endEdit}
        />
      )}
    </g>
  );
});

const RubberBandView = memo(function RubberBandView({
  pending,
  source,
  target,
}: {
  pending: PendingConnection;
  source: BoardItem | undefined;
  target: BoardItem | undefined;
}) {
  const band = rubberBandPath(pending, source, target);
  if (!band) return null;
  const bandRegion = pathRegion(band.d, 24);
  const dotRegion = { x: band.endX - 24, y: band.endY - 24, width: 48, height: 48 };
  return (
    <g className="active-connecting" style={noPointer}>
      {bandRegion && <ShadowFilter id={BAND_FILTER} region={bandRegion} blur={6} color={ACCENT} opacity={0.8} />}
      <ShadowFilter id={BAND_DOT_FILTER} region={dotRegion} blur={6} color={ACCENT} opacity={1} />
      <path
        d={band.d}
        fill="none"
        stroke={ACCENT}
        strokeWidth={3}
        strokeDasharray="6,4"
        filter={bandRegion ? `url(#${BAND_FILTER})` : undefined}
      />
      <circle cx={band.endX} cy={band.endY} r={5} fill={ACCENT} filter={`url(#${BAND_DOT_FILTER})`} />
    </g>
  );
});

interface ConnectionEnds {
  from: BoardItem;
  to: BoardItem;
}

function sameEnds(a: ConnectionEnds, b: ConnectionEnds): boolean {
  return a.from === b.from && a.to === b.to;
}

/** Whether a connection drawn between `was` may stay so now that its ends are `from` and `to`, out of the view. */
function waitsUnseen(was: ConnectionEnds, from: BoardItem, to: BoardItem, view: Rect): boolean {
  return (
    sameBesidesGeometry(was.from, from) &&
    sameBesidesGeometry(was.to, to) &&
    !connectionMayShow(from, to, view) &&
    !connectionMayShow(was.from, was.to, view)
  );
}

/** What a connection's ends allow: nothing (an end missing or hidden), or a drawing outside the cull or inside it. */
const NO_ENDS = 0;
const OUTSIDE = 1;
const MAY_SHOW = 2;

interface Reach {
  connections: readonly Connection[];
  items: readonly BoardItem[];
  rect: Rect;
  from: (BoardItem | undefined)[];
  to: (BoardItem | undefined)[];
  reach: Uint8Array;
  /** The connections that may show, in order. */
  shown: number[];
}

function reachOf(from: BoardItem | undefined, to: BoardItem | undefined, rect: Rect): number {
  return !from || !to || from.hidden || to.hidden ? NO_ENDS : connectionMayShow(from, to, rect) ? MAY_SHOW : OUTSIDE;
}

function mayShow(reach: Uint8Array): number[] {
  const shown: number[] = [];
  for (let k = 0; k < reach.length; k++) if (reach[k] === MAY_SHOW) shown.push(k);
  return shown;
}

/**
 * Each connection's two items and what they allow it (NO_ENDS, OUTSIDE,
 * MAY_SHOW). A gesture step hands new records to the items it changes only:
 * the connections that end at them are worked out again, the others keep
 * their answer, so a step reads the boxes of the connections it moved.
 */
function useConnectionReach(connections: readonly Connection[], items: readonly BoardItem[], rect: Rect): Reach {
  const lastRef = useRef<Reach | null>(null);
  const last = lastRef.current;
  const reuse = last !== null && last.connections === connections && last.rect === rect ? last : null;
  if (reuse !== null && reuse.items === items) return reuse;
  const at = endPositions(connections, items);
  const item = (position: number) => (position < 0 ? undefined : items[position]);
  const changed = reuse !== null ? changedPositions(reuse.items, items) : null;
  let next: Reach;
  if (reuse !== null && changed !== null) {
    const from = reuse.from.slice();
    const to = reuse.to.slice();
    const reach = reuse.reach.slice();
    const touching = at.touching();
    let moved = false;
    for (const p of changed) {
      const list = touching[p];
      if (list === undefined) continue;
      for (const k of list) {
        from[k] = item(at.from[k]);
        to[k] = item(at.to[k]);
        const now = reachOf(from[k], to[k], rect);
        if (now !== reach[k] && (now === MAY_SHOW || reach[k] === MAY_SHOW)) moved = true;
        reach[k] = now;
      }
    }
    next = { connections, items, rect, from, to, reach, shown: moved ? mayShow(reach) : reuse.shown };
  } else {
    const n = connections.length;
    const from = new Array<BoardItem | undefined>(n);
    const to = new Array<BoardItem | undefined>(n);
    const reach = new Uint8Array(n);
    for (let k = 0; k < n; k++) {
      from[k] = item(at.from[k]);
      to[k] = item(at.to[k]);
      reach[k] = reuse !== null && reuse.from[k] === from[k] && reuse.to[k] === to[k] ? reuse.reach[k] : reachOf(from[k], to[k], rect);
    }
    next = { connections, items, rect, from, to, reach, shown: mayShow(reach) };
  }
  lastRef.current = next;
  return next;
}

/** How a render drew a connection, for the steps that may pass it by. */
interface ConnectionStep {
  /** What React drew it from. */
  ends: ConnectionEnds;
  /** The ends whose curve the page shows now (written since, or those). */
  shown: ConnectionEnds;
  /** Selected, hovered or edited: drawn from its current ends, whatever changes. */
  pinned: boolean;
}

/** What a render of the layer drew, as far as a later gesture step can change it. */
interface DrawnConnections {
  connections: readonly Connection[];
  rect: Rect;
  reach: Uint8Array;
  steps: ReadonlyMap<number, ConnectionStep>;
  svg: SVGSVGElement;
  moment: Moment;
  /** Notes that the layer shows connections drawn from older ends. */
  lag: () => void;
}

/**
 * A gesture step whose connections the page can show by writing their
 * curves alone (itemsGate.ts): each connection at a changed item keeps
 * what its ends allow it (none, outside the cull, or drawn) or crosses the
 * cull's edge out of the view (it stays as it was, in or out of the page,
 * until the layer renders again), and every one in the page only had its
 * ends moved, resized or turned, and is neither selected, hovered nor
 * edited. One out of the view that the page shows out of it too waits. Anything else renders the layer, as
 * does any change of the camera or the history.
 */
function passConnections(d: DrawnConnections): PassStep {
  return (next, changed) => {
    const state = useBoardStore.getState();
    if (!sameMoment(d.moment, state)) return false;
    const view = currentView(state);
    const at = endPositions(d.connections, next);
    const touching = at.touching();
    const item = (position: number) => (position < 0 ? undefined : next[position]);
    const writes: Array<{ group: SVGGElement; connection: Connection; from: BoardItem; to: BoardItem; entry: ConnectionStep }> = [];
    const seen = new Set<number>();
    for (const p of changed) {
      const list = touching[p];
      if (list === undefined) continue;
      for (const k of list) {
        if (seen.has(k)) continue;
        seen.add(k);
        const from = item(at.from[k]);
        const to = item(at.to[k]);
        const reach = reachOf(from, to, d.rect);
        const entry = d.steps.get(k);
        if (reach !== d.reach[k]) {
          // One that crosses the cull's edge out of the view stays in or out of the page as it was.
          if (reach === NO_ENDS || d.reach[k] === NO_ENDS || connectionMayShow(from!, to!, view)) return false;
          continue;
        }
        // Not in the page, and still not drawn.
        if (entry === undefined) continue;
        if (entry.pinned) return false;
        if (!sameBesidesGeometry(entry.ends.from, from!) || !sameBesidesGeometry(entry.ends.to, to!)) return false;
        // Out of the view, and shown out of it: it waits, as a render would leave it.
        if (!connectionMayShow(from!, to!, view) && !connectionMayShow(entry.shown.from, entry.shown.to, view)) continue;
        const connection = d.connections[k];
        const group = groupElements.get(connection.id);
        if (group === undefined || group.parentNode !== d.svg) return false;
        writes.push({ group, connection, from: from!, to: to!, entry });
      }
    }
    for (const { group, connection, from, to, entry } of writes) {
      writeCurve(group, connection, from, to);
      writtenCurves.add(connection.id);
      entry.shown = { from, to };
    }
    d.lag();
    return true;
  };
}

function ConnectionsSvg() {
  const gate = useGatedItems();
  // While an agent batch lands, what the layer drew before it (transforming.ts).
  const [items, connections] = useHeldWhileLanding('content', [gate.items, useBoardStore((s) => s.connections)] as const);
  // Its glow a frame after them; a layer that comes in with a batch's first connections shows them unselected in that frame.
  const [selectedId] = useHeldWhileLanding('selection', [useBoardStore((s) => s.selectedConnectionId)] as const, [null]);
  // A selection that comes in with a batch a frame after its connections is
  // drawn as if it had come with them: a line created selected plays no fade,
  // and neither does the one it takes the selection from.
  const selectionHeld = useLandingHeld('selection');
  const shownSelection = useRef({ id: selectedId, held: selectionHeld });
  const unselected = shownSelection.current.id;
  const selectionArrives = shownSelection.current.held && !selectionHeld && unselected !== selectedId;
  shownSelection.current = { id: selectedId, held: selectionHeld };
  const pending = useBoardStore((s) => s.activeConnecting);
  const [hoveredId, setHoveredId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const cull = useViewCull();
  const far = cull.zoom < FAR_CANVAS_ZOOM;
  const labels: LabelDetail = cull.zoom >= FULL_DETAIL_ZOOM ? 'full' : cull.zoom >= TEXT_DETAIL_ZOOM ? 'plain' : 'none';

  const events = useMemo<LayerEvents>(
    () => ({
      enter: (id) => setHoveredId(id),
      // Only the connection that is hovered may clear the hover: the leave of
      // one group and the enter of the next can arrive in either order.
      leave: (id) => setHoveredId((current) => (current === id ? null : current)),
      startEdit: (id) => setEditingId(id),
      endEdit: (id) => setEditingId((current) => (current === id ? null : current)),
    }),
    [],
  );

  const byId = itemsById(items);
  const reached = useConnectionReach(connections, items, cull.rect);
  const drawn = useDrawnRecords<ConnectionEnds>(!far);
  const svgRef = useRef<SVGSVGElement>(null);
  // While a gesture moves items, a connection whose ends changed only their
  // geometry keeps its rendered group, and its curve is written onto it.
  const transforming = !far && isTransforming();
  const live: Array<{ connection: Connection; from: BoardItem; to: BoardItem }> = [];
  // Connections drawn from their ends again after their curves were written:
  // React wrote only what changed since the ends it drew before, which an
  // undo can bring back, so their curves are written from those ends.
  const settled: Array<{ connection: Connection; from: BoardItem; to: BoardItem }> = [];
  // What a later step needs to know to pass this render by (itemsGate.ts), by connection.
  const steps = new Map<number, ConnectionStep>();

  // Without a selected or edited connection, only those that may show are
  // looked at: a step of a gesture costs what lies near the view.
  const groups: JSX.Element[] = [];
  const order = selectedId === null && editingId === null ? reached.shown : null;
  const count = order ? order.length : connections.length;
  for (let n = 0; n < count; n++) {
    const k = order ? order[n] : n;
    const c = connections[k];
    const reach = reached.reach[k];
    if (reach === NO_ENDS) continue;
    const from = reached.from[k]!;
    const to = reached.to[k]!;
    const selected = c.id === selectedId;
    const editing = c.id === editingId;
    // A connection far outside the view is not in the page at all; one
    // being selected or edited stays, so its editor keeps the focus.
    if (!selected && !editing && reach !== MAY_SHOW) continue;
    // From very far away the items' canvas draws the others.
    if (far && !selected && !editing) continue;
    // Out of the view, a connection whose ends only moved may wait to be
    // drawn (drawnRecords.ts).
    let written = false;
    const pinned = selected || editing || c.id === hoveredId;
    const ends =
      pinned
        ? { from, to }
        : drawn.drawFrom(
            c.id,
            { from, to },
            (was) => {
              if (waitsUnseen(was, from, to, drawn.view)) return true;
              written =
                transforming &&
                sameBesidesGeometry(was.from, from) &&
                sameBesidesGeometry(was.to, to) &&
                groupElements.get(c.id)?.parentNode === svgRef.current;
              return written;
            },
            sameEnds,
          );
    if (transforming) steps.set(k, { ends, shown: written ? { from, to } : ends, pinned });
    if (written) live.push({ connection: c, from, to });
    else if (writtenCurves.size > 0 && writtenCurves.has(c.id)) settled.push({ connection: c, from: ends.from, to: ends.to });
    groups.push(
      <ContentBoundary key={c.id} content={c} label={`connection "${c.id}"`} fallback={null}>
        <ConnectionGroup
          connection={c}
          from={ends.from}
          to={ends.to}
          selected={selected}
          hovered={c.id === hoveredId}
          editing={editing}
          labels={labels}
          events={events}
          glowBounds={selected ? cull.rect : null}
          fade={!selectionArrives || (c.id !== selectedId && c.id !== unselected)}
        />
      </ContentBoundary>,
    );
  }

  useLayoutEffect(() => {
    for (const { connection, from, to } of live) {
      const group = groupElements.get(connection.id);
      if (group === undefined || group.parentNode !== svgRef.current) continue;
      writeCurve(group, connection, from, to);
      writtenCurves.add(connection.id);
    }
    for (const { connection, from, to } of settled) {
      writtenCurves.delete(connection.id);
      const group = groupElements.get(connection.id);
      if (group !== undefined && group.parentNode === svgRef.current) writeCurve(group, connection, from, to);
    }
    const svg = svgRef.current;
    // A gesture's steps are passed by only while the layer draws the board as it is.
    const passable = transforming && drawn.deferring && pending === null && svg !== null && items === gate.items;
    gate.setPass(
      passable ? passConnections({ connections, rect: cull.rect, reach: reached.reach, steps, svg, moment: momentOf(useBoardStore.getState()), lag: drawn.lag }) : null,
    );
  });

  return (
    <svg ref={svgRef} id="connections-layer" className="connections-layer" style={layerStyle}>
      <Markers />
      {groups}
      {pending && (
        <RubberBandView
          pending={pending}
          source={byId.get(pending.fromId)}
          target={pending.targetId !== null ? byId.get(pending.targetId) : undefined}
        />
      )}
    </svg>
  );
}

/**
 * The connections layer. It exists only while the board has a connection or
 * one is being dragged out, so a board without connections pays for nothing
 * but this one subscription.
 */
export function ConnectionsLayer() {
  // A batch that brings the board's first connections while it lands brings the layer with them when they come in.
  const [hasConnections] = useHeldWhileLanding('content', [useBoardStore((s) => s.connections.length > 0)] as const);
  const dragging = useBoardStore((s) => s.activeConnecting !== null);
  return hasConnections || dragging ? <ConnectionsSvg /> : null;
}
