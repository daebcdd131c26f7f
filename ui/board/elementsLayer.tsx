// elementsLayer: every board item as page elements inside the world element,
// in paint order.
//
// Items outside the view cost nothing: the layer mounts only the items whose
// box meets the view grown by half its size on every side (viewCull.ts),
// and renders again only when that rectangle moves. When records change, each
// mounted item is one memoised slot, so only the changed items draw again;
// out of the view, a gesture's changes may wait (drawnRecords.ts). An item
// that an opaque item drawn above it hides whole, shadow and all, is left out
// as well (items/covering.ts): a pile of notes costs one note per repaint.
//
// From far away (zoom under FULL_DETAIL_ZOOM) items are drawn in their light
// form (items/liteItem.tsx), which a moving camera can repaint thousands of
// times a second, and from very far away (under FAR_CANVAS_ZOOM) they are
// drawn into one canvas (items/farCanvas.tsx). Selected items, the item being
// edited, the ends of a connection being drawn and the node card under the
// pointer stay page elements, the last three with their full renderer.
//
// While a gesture moves, resizes or turns the selection, a step that only
// changes boxes the layer can write itself does not render the layer at all
// (itemsGate.ts, passStep below).
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type JSX } from 'react';
import { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM, isItemInCull, nearestMiddleFirst, paintMeets, subscribeTextMeasures, textMeasuresVersion, type Rect } from './items/culling';
import { sameBesidesGeometry, useDrawnRecords } from './drawnRecords';
import { ContentBoundary, UndrawableItem } from './items/contentBoundary';
import { useItemDrag } from './items/itemDrag';
import { editingIdFor, type BeginDrag } from './items/itemStyle';
import { connectionMayShow, itemsById } from './connectionsPaths';
import { changedPositions, indexOf, positionsOf } from './itemIndex';
import { FAR_CANVAS_ZOOM, FarCanvas, farConnections, type FarConnection } from './items/farCanvas';
import { coveredItems, mayHide } from './items/covering';
import { ItemView } from './items/itemView';
import { LiteItem } from './items/liteItem';
import { hasLiveBox, isLiveChange, liveRoot, settleLiveBox, writeLiveBox } from './items/liveBox';
import { isLandedItem, isTransforming, markLayerBehind, repaintsEveryFrame } from './items/transforming';
import './items/items.css';
import { useBoardStore } from './store';
import type { BoardItem, Theme, Tool } from './types';
import { currentView, useViewCull } from './viewCull';
import { momentOf, sameMoment, useGatedItems, type Moment, type PassStep } from './itemsGate';

export { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM };
/** Class of the layer while the camera moves (cheaper image filtering, see items.css). */
export const MOVING_CLASS = 'is-moving';
/** Below this zoom a light item's border and rounded corners are under a pixel or two and are left out (items.css). */
export const FLAT_ZOOM = 0.1;


// One grid cell at the world origin: light items are placed in it by their
// margins, full items by left and top as absolutely positioned children.
const layerStyle: CSSProperties = {
  position: 'absolute',
  inset: 0,
  zIndex: 10,
  display: 'grid',
  gridTemplateColumns: '0px',
  gridTemplateRows: '0px',
  justifyItems: 'start',
  alignItems: 'start',
};

/**
 * Items that came into view mounted per frame in an engine that paints every
 * item on every frame. Zooming out can bring thousands into view at once;
 * mounted in one go they stop the real app's camera for a second or more.
 * The nearest to the middle of the view come first. Chromium lays out and
 * rasterises the whole board again after each change of the page, so there
 * one change is cheaper than many.
 */
export const MOUNT_BATCH = 250;

/**
 * Of those, the items an agent batch that lands over several frames has
 * added (transforming.ts). The engine spends about a millisecond of the frame
 * on each one it takes in, hidden or not, besides the interpreter's slice and
 * a repaint of much of the view, so a frame that took in 250 of them held the
 * page for a quarter of a second.
 */
export const LANDING_MOUNT_BATCH = 40;

/**
 * What one frame takes in from `waiting` (nearest the middle first): at most
 * `batch` items, of which at most `landedBatch` came with a landing batch.
 */
export function nextMounts<T>(waiting: readonly T[], batch: number, landedBatch: number, landed: (item: T) => boolean): T[] {
  const take: T[] = [];
  let fromBatch = 0;
  for (const item of waiting) {
    if (take.length >= batch) break;
    if (landed(item)) {
      if (fromBatch >= landedBatch) continue;
      fromBatch += 1;
    }
    take.push(item);
  }
  return take;
}

/**
 * Whether each item (by its index in `items`) meets the cull. A gesture hands
 * new records only to the items it changes and keeps the order, so a frame
 * tests those and takes the others' answers from the last render.
 */
function useCullFlags(items: BoardItem[], rect: Rect): boolean[] {
  const lastRef = useRef<{ rect: Rect; items: BoardItem[]; flags: boolean[] } | null>(null);
  const last = lastRef.current;
  if (last && last.rect === rect && last.items === items) return last.flags;
  const reuse = last !== null && last.rect === rect ? last : null;
  const changed = reuse !== null ? changedPositions(reuse.items, items) : null;
  let flags: boolean[];
  if (changed !== null) {
    // One step of a gesture: only the positions it changed are tested again.
    flags = reuse!.flags.slice();
    for (const i of changed) flags[i] = isItemInCull(items[i], rect);
  } else {
    flags = new Array<boolean>(items.length);
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      flags[i] = reuse !== null && reuse.items[i] === item ? reuse.flags[i] : isItemInCull(item, rect);
    }
  }
  lastRef.current = { rect, items, flags };
  return flags;
}

/**
 * The ids of the items in the cull that are in the page: all of them once
 * they have come in, batch by batch, one batch per frame.
 */
function useMountedInCull(
  items: BoardItem[],
  cull: Rect,
  inCull: readonly boolean[],
  hold: (item: BoardItem) => boolean,
  hiddenAmong: ((inOrder: BoardItem[]) => ReadonlySet<string>) | null,
): Set<string> {
  const mountedRef = useRef<Set<string> | null>(null);
  // What may still come in before the next frame: renders between two
  // frames (a selection, a hover) bring nothing in ahead of time.
  const budgetRef = useRef(MOUNT_BATCH);
  const [, nextBatch] = useState(0);
  const first = mountedRef.current === null;
  const mounted = mountedRef.current ?? new Set<string>();
  mountedRef.current = mounted;
  const wanted = new Set<string>();
  const missing: BoardItem[] = [];
  const index = indexOf(items);
  const consider = (item: BoardItem, isMounted: boolean, inside: boolean) => {
    // A selected item that a gesture carries across the cull's edge out of
    // the view stays as it is (in the page or not) until the layer catches up.
    let wantIn = inside;
    if (wantIn !== isMounted && hold(item)) wantIn = isMounted;
    if (!wantIn) return;
    wanted.add(item.id);
    if (!isMounted) missing.push(item);
  };
  if (index.unique) {
    // The items in the cull, then the mounted ones outside it: what a board
    // of thousands costs here is what lies near the view.
    for (let i = 0; i < items.length; i++) if (inCull[i]) consider(items[i], mounted.has(items[i].id), true);
    for (const id of mounted) {
      const at = index.first.get(id);
      if (at !== undefined && !inCull[at]) consider(items[at], true, false);
    }
  } else {
    for (let i = 0; i < items.length; i++) consider(items[i], mounted.has(items[i].id), inCull[i]);
  }
  if (wanted.size < mounted.size + missing.length) for (const id of mounted) if (!wanted.has(id)) mounted.delete(id);
  let waiting = 0;
  // Of a landing batch, an item that an opaque one above it will hide whole
  // never enters the page (covering.ts) and costs the engine nothing: it
  // takes no share of a frame's batch. A pile of cascaded notes then comes in
  // at once, and the frames after it bring in items that are seen.
  let hidden: ReadonlySet<string> | null = null;
  const landed = (item: BoardItem) => {
    if (!isLandedItem(item.id)) return false;
    if (hiddenAmong === null) return true;
    hidden ??= hiddenAmong(items.filter((_, i) => inCull[i]));
    return !hidden.has(item.id);
  };
  if (first || !repaintsEveryFrame || (missing.length <= MOUNT_BATCH && countUpTo(missing, landed, LANDING_MOUNT_BATCH + 1) <= LANDING_MOUNT_BATCH)) {
    for (const item of missing) mounted.add(item.id);
  } else {
    nearestMiddleFirst(missing, cull);
    const take = budgetRef.current > 0 ? nextMounts(missing, budgetRef.current, LANDING_MOUNT_BATCH, landed) : [];
    budgetRef.current = 0;
    for (const item of take) mounted.add(item.id);
    waiting = missing.length - take.length;
  }
  useEffect(() => {
    markLayerBehind(waiting > 0);
    if (waiting <= 0) return;
    const frame = requestAnimationFrame(() => {
      budgetRef.current = MOUNT_BATCH;
      nextBatch((n) => n + 1);
    });
    return () => cancelAnimationFrame(frame);
  });
  return mounted;
}

/** How many of `items` pass `test`, counting no further than `limit`. */
function countUpTo<T>(items: readonly T[], test: (item: T) => boolean, limit: number): number {
  let n = 0;
  for (const item of items) if (test(item) && ++n >= limit) break;
  return n;
}

interface ItemSlotProps {
  item: BoardItem;
  /** Drawn in its light form (far away) rather than by its full renderer. */
  lite: boolean;
  isSelected: boolean;
  tool: Tool;
  theme: Theme;
  showText: boolean;
  /** The editing id narrowed to this item (editingIdFor). */
  editingTextId: string | null;
  connectSource: boolean;
  connectTarget: boolean;
  startHovered: boolean;
  onHoverEnd: (id: string) => void;
  onNodeHover: (id: string | null) => void;
  onBeginDrag: BeginDrag;
  updateItemText: (id: string, text: string) => void;
  updateTextItem: (id: string, text: string, html: string) => void;
}

/**
 * One item in the page. Every prop is the item's own record or a value that
 * is the same for all items, so when a gesture changes some records only
 * those slots render again; the rest stop at the memo's comparison.
 */
const ItemSlot = memo(function ItemSlot(props: ItemSlotProps) {
  const { item, lite, tool, theme, onBeginDrag } = props;
  return (
    <ContentBoundary content={item} label={`item "${item.id}"`} fallback={<UndrawableItem item={item} />}>
      {lite ? (
        <LiteItem item={item} tool={tool} theme={theme} showText={props.showText} onBeginDrag={onBeginDrag} onNodeHover={props.onNodeHover} />
      ) : (
        <ItemView
          item={item}
          isSelected={props.isSelected}
          tool={tool}
          theme={theme}
          editingTextId={props.editingTextId}
          connectSource={props.connectSource}
          connectTarget={props.connectTarget}
          startHovered={props.startHovered}
          onHoverEnd={props.onHoverEnd}
          onBeginDrag={onBeginDrag}
          updateItemText={props.updateItemText}
          updateTextItem={props.updateTextItem}
        />
      )}
    </ContentBoundary>
  );
});

/**
 * The positions, in paint order, of every item that may be in the page near
 * the view: the mounted ones, the selected ones in the cull and the edited
 * one; null (look at every item) when two items share an id. A board of
 * thousands then costs a render what the view holds, not what the board holds.
 */
function candidatePositions(
  items: readonly BoardItem[],
  mounted: ReadonlySet<string>,
  selectedIds: readonly string[],
  inCull: readonly boolean[],
  editing: string | null | undefined,
): number[] | null {
  const index = indexOf(items);
  if (!index.unique) return null;
  const at: number[] = [];
  const add = (id: string) => {
    const i = index.first.get(id);
    if (i !== undefined) at.push(i);
  };
  for (const id of mounted) add(id);
  for (const i of positionsOf(items, selectedIds)) if (inCull[i]) at.push(i);
  if (editing) add(editing);
  at.sort((a, b) => a - b);
  return at.filter((i, k) => k === 0 || at[k - 1] !== i);
}

/** The item whose element holds the keyboard focus, if any. */
function focusedItemId(): string | null {
  if (typeof document === 'undefined') return null;
  const root = document.activeElement?.closest<HTMLElement>('#elements-container .board-item');
  if (!root) return null;
  return root.dataset.nodeId ?? root.querySelector<HTMLElement>('[data-item-id]')?.dataset.itemId ?? null;
}

/** How a render drew an item in the page, for the steps that may pass it by. */
interface StepEntry {
  /** What React drew it from (its box may have been written since). */
  record: BoardItem;
  /** Its place among the items the render showed. */
  at: number;
  /** Drawn by its full renderer from its current record, whatever changes (an editor, a connection being drawn, a hover). */
  own: boolean;
}

function sameIds(a: ReadonlySet<string> | null, b: ReadonlySet<string> | null): boolean {
  if (a === null || b === null) return a === b;
  if (a.size !== b.size) return false;
  for (const id of a) if (!b.has(id)) return false;
  return true;
}

/** What a render of the layer drew, as far as a later gesture step can change it. */
interface DrawnLayer {
  rect: Rect;
  selected: ReadonlySet<string>;
  steps: ReadonlyMap<number, StepEntry>;
  /** The boxes the covering was worked out from, as the page shows them now. */
  geometries: BoardItem[];
  covered: Set<string> | null;
  theme: Theme;
  keepFor: (focused: string | null) => (item: BoardItem) => boolean;
  layer: HTMLElement;
  moment: Moment;
  /** Notes that the layer shows pieces drawn from older records. */
  lag: () => void;
}

/**
 * A gesture step the page can show by writing boxes alone (liveBox.ts): it
 * changes only selected items, none of them comes into or leaves the page
 * (one out of the view that crosses the cull's edge stays as it was, as a
 * render would keep it), one out of the view that the page shows out of it
 * too waits while only its geometry changes, every other one in the page
 * changes only what liveBox writes, and which items an opaque one hides
 * stays as it was. Anything else renders the layer, as does any change of the camera or
 * the history.
 */
function passStep(d: DrawnLayer): PassStep {
  return (next, changed) => {
    const state = useBoardStore.getState();
    if (!sameMoment(d.moment, state)) return false;
    const view = currentView(state);
    const writes: Array<{ el: HTMLElement; item: BoardItem; entry: StepEntry }> = [];
    let hides = false;
    for (const p of changed) {
      const item = next[p];
      const entry = d.steps.get(p);
      // A selected item that crosses the cull's edge out of the view stays in or out of the page as it was.
      if (!d.selected.has(item.id) || (isItemInCull(item, d.rect) !== (entry !== undefined) && paintMeets(item, view))) return false;
      if (entry === undefined) continue;
      if (entry.own) return false;
      // Out of the view, and shown out of it: it waits, as a render would leave it.
      if (!paintMeets(item, view) && !paintMeets(d.geometries[entry.at], view)) {
        if (!sameBesidesGeometry(entry.record, item)) return false;
        continue;
      }
      if (!isLiveChange(entry.record, item)) return false;
      const el = liveRoot(item.id, d.layer);
      if (el === undefined) return false;
      writes.push({ el, item, entry });
      if (!hides && d.covered !== null) hides = mayHide(item, d.theme) || mayHide(d.geometries[entry.at], d.theme);
    }
    if (hides) {
      const geometries = d.geometries.slice();
      for (const { item, entry } of writes) geometries[entry.at] = item;
      if (!sameIds(coveredItems(geometries, d.theme, d.keepFor(focusedItemId())), d.covered)) return false;
      d.geometries = geometries;
    } else {
      for (const { item, entry } of writes) d.geometries[entry.at] = item;
    }
    for (const { el, item, entry } of writes) writeLiveBox(el, item, entry.record);
    d.lag();
    return true;
  };
}

const NO_ITEMS: BoardItem[] = [];
const NO_CONNECTIONS: FarConnection[] = [];

export function ElementsLayer() {
  const gate = useGatedItems();
  const items = gate.items;
  const selectedIds = useBoardStore((s) => s.selectedIds);
  const tool = useBoardStore((s) => s.tool);
  const theme = useBoardStore((s) => s.theme);
  const editingTextId = useBoardStore((s) => s.editingTextId);
  const connectFrom = useBoardStore((s) => s.activeConnecting?.fromId ?? null);
  const connectTo = useBoardStore((s) => s.activeConnecting?.targetId ?? null);
  const connections = useBoardStore((s) => s.connections);
  const selectedConnectionId = useBoardStore((s) => s.selectedConnectionId);
  const updateItemText = useBoardStore((s) => s.updateItemText);
  const updateTextItem = useBoardStore((s) => s.updateTextItem);
  const beginDrag = useItemDrag();
  // What the page measured of its text boxes decides which of them are hidden.
  useSyncExternalStore(subscribeTextMeasures, textMeasuresVersion);
  const layerRef = useRef<HTMLDivElement>(null);
  const cull = useViewCull((moving) => {
    if (repaintsEveryFrame) layerRef.current?.classList.toggle(MOVING_CLASS, moving);
  });
  const [hoveredNode, setHoveredNode] = useState<string | null>(null);
  const endHover = useCallback((id: string) => setHoveredNode((current) => (current === id ? null : current)), []);

  const full = cull.zoom >= FULL_DETAIL_ZOOM;
  const showText = cull.zoom >= TEXT_DETAIL_ZOOM;
  useEffect(() => {
    if (full) setHoveredNode(null);
  }, [full]);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const far = cull.zoom < FAR_CANVAS_ZOOM;
  const inCull = useCullFlags(items, cull.rect);
  // Out of the view, a moved item may wait to be drawn, and a selected one
  // that a gesture carries across the cull's edge may wait to come into or
  // leave the page (drawnRecords.ts).
  const drawn = useDrawnRecords<BoardItem>(!far);
  const unseen = (item: BoardItem) => !paintMeets(item, drawn.view);
  const hold = (item: BoardItem) => {
    if (!drawn.deferring || !selected.has(item.id) || !unseen(item)) return false;
    drawn.holdBack();
    return true;
  };
  const editingBase = editingTextId?.endsWith(':title') ? editingTextId.slice(0, -':title'.length) : editingTextId;
  // Items with a gesture or an editor of their own stay page elements at every zoom.
  const ownElement = (item: BoardItem) =>
    selected.has(item.id) || item.id === editingBase || item.id === connectFrom || item.id === connectTo || item.id === hoveredNode;
  const keepFor = (focused: string | null) => (item: BoardItem) => ownElement(item) || item.id === focused;
  const hiddenAmong = full ? (inOrder: BoardItem[]) => coveredItems(inOrder, theme, keepFor(focusedItemId())) : null;
  const mounted = useMountedInCull(far ? NO_ITEMS : items, cull.rect, inCull, hold, hiddenAmong);
  const canvasKey = far ? `${selectedIds.join(',')}|${editingBase}|${connectFrom}|${connectTo}|${hoveredNode}` : '';
  // canvasKey stands for what ownElement reads.
  const inCanvas = useMemo(() => (far ? items.filter((item, i) => inCull[i] && !ownElement(item)) : NO_ITEMS), [far, items, cull.rect, canvasKey]);
  const connectionsInCanvas = useMemo(() => {
    if (!far) return NO_CONNECTIONS;
    return farConnections(connections, itemsById(items), (c, from, to) => c.id !== selectedConnectionId && connectionMayShow(from, to, cull.rect));
  }, [far, items, connections, selectedConnectionId, cull.rect]);

  // Only the items in the page, in paint order: the layer's children are the
  // few hundred mounted items, not the whole board.
  // `geometry` is where the item is drawn: its record's box, or its own box
  // when a gesture writes that straight onto its element (liveBox.ts).
  const shown: Array<{ item: BoardItem; record: BoardItem; geometry: BoardItem; isSelected: boolean; lite: boolean }> = [];
  const live: Array<{ item: BoardItem; record: BoardItem }> = [];
  // Items whose boxes were written and that are drawn from a record again.
  const settled: BoardItem[] = [];
  const transforming = full && isTransforming() && indexOf(items).unique;
  // What a later step needs to know to pass this render by (itemsGate.ts), by position.
  const steps = new Map<number, StepEntry>();
  const candidates = far ? null : candidatePositions(items, mounted, selectedIds, inCull, editingBase);
  const count = candidates?.length ?? items.length;
  for (let k = 0; k < count; k++) {
    const i = candidates ? candidates[k] : k;
    const item = items[i];
    if (far) {
      if (!ownElement(item)) continue;
    } else if (!mounted.has(item.id) && item.id !== editingBase && !(inCull[i] && selected.has(item.id) && !hold(item))) {
      // The edited item stays mounted wherever the camera goes: its focused
      // text must not be cut off. A selected item in view does not wait for
      // its batch; out of view it goes like any other, so a gesture on a
      // selection of thousands renders only what can be seen (gestures
      // listen on the window, not on the items, and the store keeps every
      // record whether drawn or not).
      continue;
    }
    const isSelected = selected.has(item.id);
    const ownState = item.id === editingBase || item.id === connectFrom || item.id === connectTo || item.id === hoveredNode;
    const lite = !full && !ownState;
    let written = false;
    const record = ownState
      ? item
      : drawn.drawFrom(item.id, item, (was) => {
          // A selected item that a gesture only moves, resizes or turns keeps
          // its rendered insides; its box is written to its element below.
          const boxOnly = transforming && isSelected && isLiveChange(was, item);
          if ((boxOnly || sameBesidesGeometry(was, item)) && unseen(item) && unseen(was)) return true;
          written = boxOnly && liveRoot(item.id, layerRef.current) !== undefined;
          return written;
        });
    if (written) live.push({ item, record });
    else if (hasLiveBox(item.id)) settled.push(record);
    shown.push({ item, record, geometry: written ? item : record, isSelected, lite });
    if (transforming) steps.set(i, { record, at: shown.length - 1, own: ownState });
  }
  // An item wholly hidden under an opaque one drawn above it is left out like
  // one out of the view (covering.ts), unless it has a state of its own: a
  // selection, an editor (a card's title is edited in its own state, so the
  // item holding the focus stays too), a connection being drawn.
  let covered: Set<string> | null = null;
  const geometries = shown.map((s) => s.geometry);
  if (full && shown.length > 1) covered = coveredItems(geometries, theme, keepFor(focusedItemId()));
  const slots: JSX.Element[] = [];
  for (const { item, record, isSelected, lite } of shown) {
    if (covered?.has(item.id)) continue;
    const connectSource = item.id === connectFrom;
    const connectTarget = item.id === connectTo;
    slots.push(
      <ItemSlot
        key={item.id}
        item={record}
        lite={lite}
        isSelected={isSelected}
        tool={tool}
        theme={theme}
        showText={showText}
        editingTextId={editingIdFor(item.id, editingTextId)}
        connectSource={connectSource}
        connectTarget={connectTarget}
        startHovered={!full && item.id === hoveredNode}
        onHoverEnd={endHover}
        onNodeHover={setHoveredNode}
        onBeginDrag={beginDrag}
        updateItemText={updateItemText}
        updateTextItem={updateTextItem}
      />,
    );
  }

  // After React has committed the rest of the frame, so these writes are the
  // last word on the boxes until the items are rendered from their records.
  useLayoutEffect(() => {
    for (const { item, record } of live) {
      const el = liveRoot(item.id, layerRef.current);
      if (el !== undefined) writeLiveBox(el, item, record);
    }
    for (const record of settled) settleLiveBox(liveRoot(record.id, layerRef.current), record);
    const layer = layerRef.current;
    const passable = transforming && !far && drawn.deferring && layer !== null;
    gate.setPass(passable ? passStep({ rect: cull.rect, selected, steps, geometries, covered, theme, keepFor, layer, moment: momentOf(useBoardStore.getState()), lag: drawn.lag }) : null);
  });

  return (
    <div id="elements-container" ref={layerRef} style={layerStyle} data-detail={cull.zoom < FLAT_ZOOM ? 'flat' : undefined}>
      {far && (
        <ContentBoundary content={inCanvas} label="the far-away board" fallback={null}>
          <FarCanvas items={inCanvas} connections={connectionsInCanvas} cull={cull.rect} zoom={cull.zoom} theme={theme} tool={tool} onBeginDrag={beginDrag} onNodeHover={setHoveredNode} />
        </ContentBoundary>
      )}
      {slots}
    </div>
  );
}

/** The layer under its own name, for readers who search for it. */
export const elementsLayer = ElementsLayer;
