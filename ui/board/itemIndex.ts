// Where each id sits in an items array, kept beside the array itself.
//
// A gesture step on a large selection replaces the items array once per
// frame, changing the records of the selected items and nothing else: the ids
// and their order stay. Building a lookup of the whole board again on every
// step is what made such a frame cost the board's size rather than the
// selection's, so the store hands the positions of one array on to the next
// whenever a change keeps every id in its place, and the readers (the
// connections, the selection frame, the eraser, the export) all share them.
import type { BoardItem } from './types';

export interface ItemIndex {
  /** The position of the first item with each id. */
  readonly first: ReadonlyMap<string, number>;
  /** No id is held by two items. */
  readonly unique: boolean;
}

/** Looks items up by id; the first of two items with one id wins, as connections find their ends. */
export interface ItemLookup {
  get(id: string): BoardItem | undefined;
}

const indexes = new WeakMap<readonly BoardItem[], ItemIndex>();
/** For an array made by `changeItems`: the array it was made from and the positions it changed. */
const changes = new WeakMap<readonly BoardItem[], { from: readonly BoardItem[]; at: readonly number[] }>();
const lookups = new WeakMap<readonly BoardItem[], ItemLookup>();

/** The index of an items array, built once per array (or handed on by `changeItems`). */
export function indexOf(items: readonly BoardItem[]): ItemIndex {
  let index = indexes.get(items);
  if (!index) {
    const first = new Map<string, number>();
    let unique = true;
    for (let i = 0; i < items.length; i += 1) {
      const id = items[i].id;
      if (first.has(id)) unique = false;
      else first.set(id, i);
    }
    index = { first, unique };
    indexes.set(items, index);
  }
  return index;
}

/** Items by id, one lookup per items array. It reads the array it was made for: arrays are never changed in place. */
export function itemsById(items: readonly BoardItem[]): ItemLookup {
  let lookup = lookups.get(items);
  if (!lookup) {
    const { first } = indexOf(items);
    lookup = {
      get(id) {
        const at = first.get(id);
        return at === undefined ? undefined : items[at];
      },
    };
    lookups.set(items, lookup);
  }
  return lookup;
}

/**
 * The items with `change` applied to every item whose id is in `ids`, in
 * place of the old record; the same array when every record comes back
 * unchanged. `change` must keep the id. Only the listed items are visited,
 * and the new array takes the old one's index.
 */
export function changeItems(
  items: BoardItem[],
  ids: Iterable<string>,
  change: (item: BoardItem) => BoardItem,
): BoardItem[] {
  const index = indexOf(items);
  let next: BoardItem[] | null = null;
  const changed: number[] = [];
  const put = (i: number) => {
    const item = items[i];
    const updated = change(item);
    if (updated === item) return;
    next ??= items.slice();
    next[i] = updated;
    changed.push(i);
  };
  if (index.unique) {
    for (const id of ids) {
      const at = index.first.get(id);
      if (at !== undefined) put(at);
    }
  } else {
    // Two items share an id: both take the change, as every item with a listed id does.
    const wanted = ids instanceof Set ? (ids as ReadonlySet<string>) : new Set(ids);
    for (let i = 0; i < items.length; i += 1) if (wanted.has(items[i].id)) put(i);
  }
  if (!next) return items;
  indexes.set(next, index);
  changes.set(next, { from: items, at: changed });
  return next;
}

/**
 * Like `changeItems`, for a list of entries that each name one item: every
 * entry goes straight to its item's position, and an item named twice takes
 * the changes in the entries' order. `change` is handed the record so far and
 * the one the array held. Null when two items share an id (the caller then
 * changes every item with a listed id).
 */
export function changeEach<E extends { readonly id: string }>(
  items: BoardItem[],
  entries: readonly E[],
  change: (item: BoardItem, entry: E, original: BoardItem) => BoardItem,
): BoardItem[] | null {
  const index = indexOf(items);
  if (!index.unique) return null;
  let next: BoardItem[] | null = null;
  const changed: number[] = [];
  for (const entry of entries) {
    const at = index.first.get(entry.id);
    if (at === undefined) continue;
    const original = items[at];
    const current = next === null ? original : next[at];
    const updated = change(current, entry, original);
    if (updated === current) continue;
    next ??= items.slice();
    if (current === original) changed.push(at);
    next[at] = updated;
  }
  if (!next) return items;
  indexes.set(next, index);
  changes.set(next, { from: items, at: changed });
  return next;
}

/**
 * The positions at which `next` holds other records than `prev`, when `next`
 * was made from `prev` by `changeItems` (every other position holds the same
 * record); null when that is not known.
 */
export function changedPositions(prev: readonly BoardItem[], next: readonly BoardItem[]): readonly number[] | null {
  const change = changes.get(next);
  return change !== undefined && change.from === prev ? change.at : null;
}

export interface EndPositions {
  /** Position in the items of each connection's first item, -1 when there is none. */
  from: Int32Array;
  /** The same for its second item. */
  to: Int32Array;
  /** By item position, the connections that end there (built when first asked for). */
  touching(): readonly (readonly number[] | undefined)[];
}

const ends = new WeakMap<readonly { fromId: string; toId: string }[], { index: ItemIndex; positions: EndPositions }>();

/**
 * Where each connection's two items sit in `items` (the first item with the
 * id). While a gesture hands the index on from array to array, the layers
 * read a connection's ends by position, without looking anything up.
 */
export function endPositions(connections: readonly { fromId: string; toId: string }[], items: readonly BoardItem[]): EndPositions {
  const index = indexOf(items);
  const known = ends.get(connections);
  if (known && known.index === index) return known.positions;
  const from = new Int32Array(connections.length);
  const to = new Int32Array(connections.length);
  connections.forEach((c, k) => {
    from[k] = index.first.get(c.fromId) ?? -1;
    to[k] = index.first.get(c.toId) ?? -1;
  });
  let byItem: (number[] | undefined)[] | null = null;
  const size = items.length;
  const touching = () => {
    if (byItem === null) {
      const built = new Array<number[] | undefined>(size).fill(undefined);
      const note = (at: number, k: number) => {
        if (at < 0) return;
        const list = built[at];
        if (list === undefined) built[at] = [k];
        else if (list[list.length - 1] !== k) list.push(k);
      };
      for (let k = 0; k < connections.length; k++) {
        note(from[k], k);
        note(to[k], k);
      }
      byItem = built;
    }
    return byItem;
  };
  const positions = { from, to, touching };
  ends.set(connections, { index, positions });
  return positions;
}

const placed = new WeakMap<readonly string[], { index: ItemIndex; at: readonly number[] }>();

/**
 * The positions of the items with these ids (every item with a listed id),
 * in paint order. Kept per ids array while the items keep their index: the
 * selection's items are found once per gesture, not once per step.
 */
export function positionsOf(items: readonly BoardItem[], ids: readonly string[]): readonly number[] {
  const index = indexOf(items);
  const known = placed.get(ids);
  if (known && known.index === index) return known.at;
  const at = findPositions(items, index, ids);
  placed.set(ids, { index, at });
  return at;
}

function findPositions(items: readonly BoardItem[], index: ItemIndex, ids: readonly string[]): number[] {
  if (!index.unique) {
    const wanted = new Set(ids);
    const at: number[] = [];
    for (let i = 0; i < items.length; i += 1) if (wanted.has(items[i].id)) at.push(i);
    return at;
  }
  const found = new Int32Array(ids.length);
  let n = 0;
  for (const id of ids) {
    const at = index.first.get(id);
    if (at !== undefined) found[n++] = at;
  }
  const sorted = found.subarray(0, n).sort();
  const at: number[] = [];
  for (let i = 0; i < sorted.length; i += 1) if (i === 0 || sorted[i] !== sorted[i - 1]) at.push(sorted[i]);
  return at;
}
