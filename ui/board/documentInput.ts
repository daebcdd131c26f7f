// Guards for board content that comes from outside the page's own editors:
// agent commands, imported files, a hand-edited board file or storage.
//
// A non-finite number (NaN, Infinity, a string where a number belongs) would
// be written as null into the board file and break every reader after it, an
// unknown kind cannot be drawn or exported, and a member of the wrong type
// (a colour that is a number, a title that is an object) throws inside the
// renderers, again on every reload of the same file. So the store keeps only
// known kinds and members of the type their readers expect; what it drops or
// mends is returned as a list of problems and written once to the developer
// console as a warning.
//
// Valid input passes through unchanged and keeps its identity (same objects,
// same arrays), so guarding costs no copies on the normal path.

import { newBoardId, newElementId } from './documentIds';
import {
  ITEM_KINDS,
  type AnchorSide,
  type Board,
  type BoardItem,
  type Connection,
  type ItemKind,
  type ItemPatch,
  type Point,
} from './types';

const KNOWN_KINDS: ReadonlySet<string> = new Set(ITEM_KINDS);
const SIDES: ReadonlySet<string> = new Set(['top', 'right', 'bottom', 'left', 'auto']);
const REQUIRED_NUMBERS = ['x', 'y', 'w', 'h'] as const;
const OPTIONAL_NUMBERS = ['rotation', 'fontSize', 'svgW', 'svgH', 'strokeWidth', 'strokeOpacity'] as const;
const NUMBER_MEMBERS: ReadonlySet<string> = new Set<string>([...REQUIRED_NUMBERS, ...OPTIONAL_NUMBERS]);
const REQUIRED_MEMBERS: ReadonlySet<string> = new Set<string>(REQUIRED_NUMBERS);
const POINT_MEMBERS: ReadonlySet<string> = new Set(['startPt', 'endPt']);
const TEXT_MEMBERS: ReadonlySet<string> = new Set([
  'title',
  'text',
  'color',
  'bg',
  'html',
  'fontFamily',
  'highlight',
  'src',
  'd',
  'stroke',
  'fill',
]);
const FLAG_MEMBERS: ReadonlySet<string> = new Set(['hidden', 'locked', 'bold', 'italic', 'underline', 'strike', 'glow']);
const CHOICE_MEMBERS: ReadonlyMap<string, ReadonlySet<string>> = new Map([
  ['align', new Set(['left', 'center', 'right'])],
  ['shape', new Set(['rect', 'circle', 'oval', 'line', 'arrow'])],
  ['arrowCurveStyle', new Set(['rounded', 'sharp'])],
]);

export const DEFAULT_CONNECTION_COLOR = '#b289ef';

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function isKnownKind(kind: unknown): kind is ItemKind {
  return typeof kind === 'string' && KNOWN_KINDS.has(kind);
}

export function isAnchorSide(side: unknown): side is AnchorSide {
  return typeof side === 'string' && SIDES.has(side);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isPoint(value: unknown): value is Point {
  return isRecord(value) && isFiniteNumber(value.x) && isFiniteNumber(value.y);
}

function isPointList(value: unknown): value is Point[] {
  return Array.isArray(value) && value.every(isPoint);
}

/** Size used when an item arrives without a usable width or height. */
function defaultSize(kind: ItemKind, member: 'w' | 'h'): number {
  if (kind === 'node') return 200;
  if (kind === 'sticky') return 220;
  return member === 'w' ? 150 : 100;
}

function describe(value: unknown): string {
  if (typeof value === 'number' || typeof value === 'string') return JSON.stringify(String(value));
  if (value === undefined) return 'nothing';
  return typeof value;
}

/** Checks one member of an item or patch; answers whether it may stay. */
function memberIsValid(key: string, value: unknown): boolean {
  if (NUMBER_MEMBERS.has(key)) return isFiniteNumber(value);
  if (POINT_MEMBERS.has(key)) return isPoint(value);
  if (key === 'controlPoints') return isPointList(value);
  if (key === 'kind') return isKnownKind(value);
  if (TEXT_MEMBERS.has(key)) return typeof value === 'string';
  if (FLAG_MEMBERS.has(key)) return typeof value === 'boolean';
  const choices = CHOICE_MEMBERS.get(key);
  if (choices) return typeof value === 'string' && choices.has(value);
  return true;
}

export interface Guarded<T> {
  value: T;
  problems: string[];
}

/**
 * Mends one item: drops it when it is not an object or its kind is unknown;
 * gives it a new id when it has none; drops optional members that are not
 * finite numbers (or valid points) and puts 0 (position) or the kind's default
 * size in place of a missing or broken x, y, w, h.
 */
export function guardItem(raw: unknown): Guarded<BoardItem | null> {
  if (!isRecord(raw)) return { value: null, problems: [`dropped an item that is not an object (${describe(raw)})`] };
  if (!isKnownKind(raw.kind)) {
    return { value: null, problems: [`dropped item ${describe(raw.id)} of unknown kind ${describe(raw.kind)}`] };
  }
  const kind = raw.kind;
  const problems: string[] = [];
  let mended: Record<string, unknown> | null = null;
  const ensureCopy = () => (mended ??= { ...raw });

  if (typeof raw.id !== 'string' || raw.id === '') {
    const id = newElementId();
    problems.push(`gave item without a usable id (${describe(raw.id)}) the id ${id}`);
    ensureCopy().id = id;
  }
  for (const key of Object.keys(raw)) {
    const value = raw[key];
    if (memberIsValid(key, value)) continue;
    const copy = ensureCopy();
    if (REQUIRED_MEMBERS.has(key)) {
      const fallback = key === 'x' || key === 'y' ? 0 : defaultSize(kind, key as 'w' | 'h');
      copy[key] = fallback;
      problems.push(`item ${describe(raw.id)}: ${key} ${describe(value)} replaced by ${fallback}`);
    } else {
      delete copy[key];
      problems.push(`item ${describe(raw.id)}: dropped ${key} ${describe(value)}`);
    }
  }
  for (const key of REQUIRED_NUMBERS) {
    if (key in raw) continue;
    const fallback = key === 'x' || key === 'y' ? 0 : defaultSize(kind, key);
    ensureCopy()[key] = fallback;
    problems.push(`item ${describe(raw.id)}: missing ${key} set to ${fallback}`);
  }
  return { value: (mended ?? raw) as unknown as BoardItem, problems };
}

/**
 * Guards a list of items, also against ids used twice: a later duplicate
 * keeps its content under a new id, so
 * connections keep pointing at the first item that carried the id.
 * Answers the same array when nothing needed mending.
 */
export function guardItems(raw: unknown): Guarded<BoardItem[]> {
  if (!Array.isArray(raw)) return { value: [], problems: [`replaced an item list that is not an array (${describe(raw)})`] };
  const problems: string[] = [];
  const seen = new Set<string>();
  let out: BoardItem[] | null = null;
  raw.forEach((entry, index) => {
    const guarded = guardItem(entry);
    problems.push(...guarded.problems);
    let item = guarded.value;
    if (item && seen.has(item.id)) {
      const id = newElementId();
      problems.push(`item id ${describe(item.id)} was used twice; the later item now has the id ${id}`);
      item = { ...item, id };
    }
    if (item) seen.add(item.id);
    // A dropped entry is a change even when it was null itself (null === null).
    if (out === null && (item === null || item !== entry)) out = raw.slice(0, index) as BoardItem[];
    if (out !== null && item) out.push(item);
  });
  return { value: out ?? (raw as BoardItem[]), problems };
}

/**
 * Guards a patch before it is merged into an item: members that would break
 * the item (non-finite numbers, broken points, unknown kinds, unsetting x, y,
 * w or h) are left out, and an item's id is never changed through a patch,
 * since a second item with the same id would corrupt the board.
 */
export function guardPatch(raw: unknown): Guarded<ItemPatch> {
  if (!isRecord(raw)) return { value: {}, problems: [`ignored a patch that is not an object (${describe(raw)})`] };
  const problems: string[] = [];
  let mended: Record<string, unknown> | null = null;
  for (const key of Object.keys(raw)) {
    const value = raw[key];
    let valid: boolean;
    if (key === 'id') valid = false;
    else if (value === undefined) valid = !REQUIRED_MEMBERS.has(key) && key !== 'kind';
    else valid = memberIsValid(key, value);
    if (valid) continue;
    mended ??= { ...raw };
    delete mended[key];
    problems.push(`patch: dropped ${key} ${describe(value)}`);
  }
  return { value: (mended ?? raw) as ItemPatch, problems };
}

/** Guards one connection: ends must be ids; a broken side becomes "auto"; a missing colour the accent. */
export function guardConnection(raw: unknown): Guarded<Connection | null> {
  if (!isRecord(raw)) return { value: null, problems: [`dropped a connection that is not an object (${describe(raw)})`] };
  if (typeof raw.fromId !== 'string' || typeof raw.toId !== 'string' || raw.fromId === '' || raw.toId === '') {
    return { value: null, problems: [`dropped connection ${describe(raw.id)} without both end ids`] };
  }
  const problems: string[] = [];
  let mended: Record<string, unknown> | null = null;
  const ensureCopy = () => (mended ??= { ...raw });
  if (typeof raw.id !== 'string' || raw.id === '') {
    const id = newElementId();
    problems.push(`gave connection without a usable id the id ${id}`);
    ensureCopy().id = id;
  }
  for (const key of ['fromSide', 'toSide'] as const) {
    if (isAnchorSide(raw[key])) continue;
    ensureCopy()[key] = 'auto';
    problems.push(`connection ${describe(raw.id)}: ${key} ${describe(raw[key])} replaced by "auto"`);
  }
  if (typeof raw.color !== 'string') {
    ensureCopy().color = DEFAULT_CONNECTION_COLOR;
    problems.push(`connection ${describe(raw.id)}: colour ${describe(raw.color)} replaced by ${DEFAULT_CONNECTION_COLOR}`);
  }
  if ('label' in raw && raw.label !== undefined && typeof raw.label !== 'string') {
    delete ensureCopy().label;
    problems.push(`connection ${describe(raw.id)}: dropped label ${describe(raw.label)}`);
  }
  return { value: (mended ?? raw) as unknown as Connection, problems };
}

function pairKey(a: string, b: string): string {
  return a < b ? `${a}\u0000${b}` : `${b}\u0000${a}`;
}

/**
 * Guards a list of connections: a duplicate id gets a new id, and a second
 * connection between the same two items (in either direction) is dropped.
 * Answers the same array when nothing needed mending.
 */
export function guardConnections(raw: unknown): Guarded<Connection[]> {
  if (!Array.isArray(raw)) {
    return { value: [], problems: [`replaced a connection list that is not an array (${describe(raw)})`] };
  }
  const problems: string[] = [];
  const ids = new Set<string>();
  const pairs = new Set<string>();
  let out: Connection[] | null = null;
  raw.forEach((entry, index) => {
    const guarded = guardConnection(entry);
    problems.push(...guarded.problems);
    let connection = guarded.value;
    if (connection) {
      const pair = pairKey(connection.fromId, connection.toId);
      if (pairs.has(pair)) {
        problems.push(`dropped connection ${describe(connection.id)}: its two items are already linked`);
        connection = null;
      } else {
        pairs.add(pair);
        if (ids.has(connection.id)) {
          const id = newElementId();
          problems.push(`connection id ${describe(connection.id)} was used twice; the later one now has the id ${id}`);
          connection = { ...connection, id };
        }
        ids.add(connection.id);
      }
    }
    if (out === null && connection !== entry) out = raw.slice(0, index) as Connection[];
    if (out !== null && connection) out.push(connection);
  });
  return { value: out ?? (raw as Connection[]), problems };
}

/**
 * Guards the project's board records: each keeps its member order; broken
 * camera values and times are mended, its items and connections guarded, and
 * a board id used twice is replaced on the later record.
 */
export function guardBoards(raw: unknown, now: number = Date.now()): Guarded<Board[]> {
  if (!Array.isArray(raw)) return { value: [], problems: [`replaced a board list that is not an array (${describe(raw)})`] };
  const problems: string[] = [];
  const ids = new Set<string>();
  let changed = false;
  const out: Board[] = [];
  for (const entry of raw) {
    if (!isRecord(entry)) {
      problems.push(`dropped a board record that is not an object (${describe(entry)})`);
      changed = true;
      continue;
    }
    let mended: Record<string, unknown> | null = null;
    const ensureCopy = () => (mended ??= { ...entry });
    const where = `board ${describe(entry.id)}`;
    if (typeof entry.id !== 'string' || entry.id === '' || ids.has(entry.id)) {
      const id = newBoardId();
      problems.push(`${where}: id unusable or used twice, now ${id}`);
      ensureCopy().id = id;
    }
    if (typeof entry.name !== 'string') {
      ensureCopy().name = 'Untitled';
      problems.push(`${where}: name ${describe(entry.name)} replaced by "Untitled"`);
    }
    if ('items' in entry) {
      const items = guardItems(entry.items);
      problems.push(...items.problems.map((p) => `${where}: ${p}`));
      if (items.value !== entry.items) ensureCopy().items = items.value;
    }
    if ('connections' in entry) {
      const connections = guardConnections(entry.connections);
      problems.push(...connections.problems.map((p) => `${where}: ${p}`));
      if (connections.value !== entry.connections) ensureCopy().connections = connections.value;
    }
    const numberDefaults: Array<[string, number]> = [
      ['panX', 0],
      ['panY', 0],
      ['zoom', 1],
      ['createdAt', now],
      ['updatedAt', now],
    ];
    for (const [key, fallback] of numberDefaults) {
      if (!(key in entry)) continue;
      const value = entry[key];
      const valid = isFiniteNumber(value) && (key !== 'zoom' || value > 0);
      if (valid) continue;
      ensureCopy()[key] = fallback;
      problems.push(`${where}: ${key} ${describe(value)} replaced by ${fallback}`);
    }
    const board = (mended ?? entry) as unknown as Board;
    if (mended !== null) changed = true;
    ids.add(board.id);
    out.push(board);
  }
  return { value: changed ? out : (raw as Board[]), problems };
}

/** Writes what a guard mended to the developer console, once per input. */
export function reportGuarded(source: string, problems: readonly string[]): void {
  if (problems.length === 0) return;
  console.warn(`[Nuvra] Repaired board input from ${source}:`, problems);
}
