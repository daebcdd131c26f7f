// The agent command interpreter: payloads that agents and the command-line
// tool post to the companion server arrive here as host events and become
// ordinary store actions, so selection, undo, saving and the mascot treat an
// agent's edit exactly like the user's own.

import { fetchRemoteImage } from '../shell/bridge';
import { measureImage } from '../images/prepareImage';
import { newElementId } from '../board/documentIds';
import { arrowPath } from '../board/geometry';
import { holdBoardNotifications, useBoardStore } from '../board/store';
import { markLanding, noteLandedItems, repaintsEveryFrame } from '../board/items/transforming';
import type { AnchorSide, BoardItem, ItemPatch, ShapeType } from '../board/types';
import { prepareAgentImage } from './imageIntake';

export type AgentCommand = Record<string, unknown> & { action: string };

export const MIND_MAP_DEPTH_COLORS = ['#b289ef', '#06b6d4', '#22c55e', '#f97316', '#ec4899'] as const;
const ACCENT = '#b289ef';

/**
 * What one payload run remembers between its commands. The store renames an
 * item whose id is already taken, so a later command of the same payload that
 * names the given id must reach the item stored under the new one.
 */
export interface AgentRunScope {
  ids: Map<string, string>;
}

export function newAgentRunScope(): AgentRunScope {
  return { ids: new Map() };
}

function resolveId(scope: AgentRunScope | undefined, id: string): string {
  return scope?.ids.get(id) ?? id;
}

function remember(scope: AgentRunScope | undefined, given: string, stored: string): void {
  if (scope && stored !== '') scope.ids.set(given, stored);
}

// ---- placement ----------------------------------------------------------

let placementCounter = 0;

/** Where an agent item without a position goes: the view's centre, cascading in six steps. */
export function agentPlacement(w: number, h: number): { x: number; y: number } {
  const { panX, panY, zoom } = useBoardStore.getState();
  const width = typeof window !== 'undefined' ? window.innerWidth : 1280;
  const height = typeof window !== 'undefined' ? window.innerHeight : 800;
  const z = Math.max(0.1, zoom);
  const cx = (width / 2 - panX) / z;
  const cy = (height / 2 - panY) / z;
  const p = placementCounter % 6;
  placementCounter += 1;
  return { x: Math.round(cx - w / 2 + 32 * p), y: Math.round(cy - h / 2 + 24 * p) };
}

/** Starts the cascade afresh, as a page load does. For tests. */
export function resetAgentPlacementForTests(): void {
  placementCounter = 0;
}

// ---- field readers -------------------------------------------------------

/** Missing, null, false, 0 and "" are empty. */
function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === false || value === 0 || value === '';
}

/** A text or colour field, its default replacing an empty value. */
function textOr(value: unknown, fallback: string): string {
  return isEmpty(value) ? fallback : (value as string);
}

/** A size field: the default only when missing or null, so 0 stays 0. */
function sizeOr(value: unknown, fallback: number): number {
  return value === undefined || value === null ? fallback : (value as number);
}

function given(value: unknown): boolean {
  return value !== undefined;
}

function idOf(cmd: Record<string, unknown>): string {
  return isEmpty(cmd.id) ? newElementId() : String(cmd.id);
}

/** Both coordinates given: those, rounded (null counts as 0); otherwise the cascade. */
function position(cmd: Record<string, unknown>, w: number, h: number): { x: number; y: number } {
  if (given(cmd.x) && given(cmd.y)) return { x: Math.round(Number(cmd.x)), y: Math.round(Number(cmd.y)) };
  return agentPlacement(w, h);
}

function add(item: BoardItem, scope: AgentRunScope | undefined, givenId: string): string {
  const stored = useBoardStore.getState().addItem(item);
  remember(scope, givenId, stored);
  return stored;
}

// ---- shapes --------------------------------------------------------------

/** Moves every coordinate pair of an absolute path (M, L, C only) by (dx, dy). */
function translatePath(d: string, dx: number, dy: number): string {
  let index = 0;
  return d.replace(/-?\d+(?:\.\d+)?(?:e[+-]?\d+)?/gi, (n) => String(Number(n) + (index++ % 2 === 0 ? dx : dy)));
}

/** The outline of an agent shape in its own w x h box. */
export function agentShapePath(shape: string, w: number, h: number): string {
  if (shape === 'circle' || shape === 'oval') {
    const rx = w / 2;
    const ry = h / 2;
    return `M 0 ${ry} a ${rx} ${ry} 0 1 0 ${2 * rx} 0 a ${rx} ${ry} 0 1 0 ${-2 * rx} 0 Z`;
  }
  if (shape === 'line') return `M 8 ${h / 2} L ${w - 8} ${h / 2}`;
  if (shape === 'arrow') {
    const box = arrowPath({ x: 0, y: h / 2 }, { x: w, y: h / 2 }, [{ x: w / 2, y: h / 2 }], 'rounded');
    return translatePath(box.d, box.x, box.y);
  }
  const r = Math.min(20, Math.max(4, 0.18 * Math.min(w, h)));
  return (
    `M ${r} 0 H ${w - r} A ${r} ${r} 0 0 1 ${w} ${r} V ${h - r} A ${r} ${r} 0 0 1 ${w - r} ${h} ` +
    `H ${r} A ${r} ${r} 0 0 1 0 ${h - r} V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`
  );
}

// ---- mind maps -----------------------------------------------------------

export interface MindMapEntry {
  id?: unknown;
  title?: unknown;
  text?: unknown;
  color?: unknown;
  children?: unknown;
}

/** Adds a node and, depth first, its children; answers the id the node was stored under. */
export function buildMindMapTree(
  entry: MindMapEntry,
  depth: number,
  x: number,
  y: number,
  parentId?: string,
  scope?: AgentRunScope,
): string {
  const givenId = idOf(entry as Record<string, unknown>);
  const color = textOr(entry.color, MIND_MAP_DEPTH_COLORS[depth % MIND_MAP_DEPTH_COLORS.length]);
  const id = add(
    {
      id: givenId,
      kind: 'node',
      x: x + depth * 310,
      y,
      w: 220,
      h: 160,
      title: textOr(entry.title, 'Topic'),
      text: textOr(entry.text, ''),
      color,
    },
    scope,
    givenId,
  );
  if (parentId !== undefined) {
    useBoardStore
      .getState()
      .addConnection({ id: newElementId(), fromId: parentId, toId: id, fromSide: 'right', toSide: 'left', color });
  }
  if (Array.isArray(entry.children)) {
    entry.children.forEach((child: MindMapEntry, i: number) => {
      buildMindMapTree(child, depth + 1, x, y + 210 * i, id, scope);
    });
  }
  return id;
}

// ---- commands ------------------------------------------------------------

async function addImage(cmd: Record<string, unknown>, scope?: AgentRunScope): Promise<void> {
  if (isEmpty(cmd.src)) return;
  let src = String(cmd.src);
  if (/^https?:\/\//i.test(src)) {
    // A picture the host could not fetch keeps its address; one it fetched
    // is scaled like every picture that enters the board.
    const fetched = await fetchRemoteImage(src);
    src = fetched.startsWith('data:') ? await prepareAgentImage(fetched) : fetched;
  }
  let w = cmd.w as number;
  let h = cmd.h as number;
  if (!given(cmd.w) || !given(cmd.h)) {
    const size = await measureImage(src);
    if (!given(cmd.w)) w = size.w;
    if (!given(cmd.h)) h = size.h;
  }
  const givenId = idOf(cmd);
  add({ id: givenId, kind: 'image', ...position(cmd, w, h), w, h, src }, scope, givenId);
}

/** Members a patch never changes: they say which item it is and what it is. */
const UNPATCHABLE = ['id', 'kind'];

function safePatch(patch: Record<string, unknown>): ItemPatch {
  const kept: Record<string, unknown> = {};
  for (const key of Object.keys(patch)) if (!UNPATCHABLE.includes(key)) kept[key] = patch[key];
  return kept as ItemPatch;
}

/**
 * Runs one command against the board; resolves when its store actions are
 * done. Actions the interpreter does not know and commands without their
 * required fields change nothing.
 */
export async function runAgentCommand(command: AgentCommand, scope?: AgentRunScope): Promise<void> {
  await applyAgentCommand(command, scope);
}

/**
 * The command's store actions, done before it returns; only a picture, which
 * waits for its fetch and its measuring, answers a promise. A batch thus runs
 * many commands in one go and the page draws once for all of them.
 */
function applyAgentCommand(command: AgentCommand, scope?: AgentRunScope): Promise<void> | void {
  const cmd = command as Record<string, unknown>;
  const store = useBoardStore.getState();
  switch (command.action) {
    case 'add_node': {
      const w = sizeOr(cmd.w, 220);
      const h = sizeOr(cmd.h, 200);
      const givenId = idOf(cmd);
      const color = textOr(cmd.color, ACCENT);
      const node: BoardItem = {
        id: givenId,
        kind: 'node',
        ...position(cmd, w, h),
        w,
        h,
        title: textOr(cmd.title, 'Topic'),
        text: textOr(cmd.text, ''),
        color,
      };
      const id = add(node, scope, givenId);
      if (!isEmpty(cmd.parentId) && id !== '') {
        store.addConnection({
          id: newElementId(),
          fromId: resolveId(scope, String(cmd.parentId)),
          toId: id,
          fromSide: textOr(cmd.fromSide, 'right') as AnchorSide,
          toSide: textOr(cmd.toSide, 'left') as AnchorSide,
          color,
        });
      }
      return;
    }
    case 'add_sticky': {
      const w = sizeOr(cmd.w, 220);
      const h = sizeOr(cmd.h, 220);
      const givenId = idOf(cmd);
      add(
        { id: givenId, kind: 'sticky', ...position(cmd, w, h), w, h, text: textOr(cmd.text, ''), bg: textOr(cmd.bg, ACCENT) },
        scope,
        givenId,
      );
      return;
    }
    case 'add_text': {
      const w = sizeOr(cmd.w, 280);
      const h = sizeOr(cmd.h, 70);
      const givenId = idOf(cmd);
      const item: BoardItem = {
        id: givenId,
        kind: 'text',
        ...position(cmd, w, h),
        w,
        h,
        text: textOr(cmd.text, ''),
        fontSize: sizeOr(cmd.fontSize, 24),
        color: textOr(cmd.color, '#09090b'),
        highlight: textOr(cmd.highlight, ACCENT),
      };
      if (given(cmd.align)) item.align = cmd.align as BoardItem['align'];
      add(item, scope, givenId);
      return;
    }
    case 'add_image':
      return addImage(cmd, scope);
    case 'add_shape': {
      const shape = textOr(cmd.shape, 'rect');
      const w = sizeOr(cmd.w, 200);
      const h = sizeOr(cmd.h, shape === 'circle' ? 200 : 140);
      const givenId = idOf(cmd);
      const item: BoardItem = {
        id: givenId,
        kind: 'shape',
        shape: shape as ShapeType,
        ...position(cmd, w, h),
        w,
        h,
        svgW: w,
        svgH: h,
        d: agentShapePath(shape, w, h),
        stroke: textOr(cmd.stroke, ACCENT),
        strokeWidth: 2.5,
        strokeOpacity: 1,
        fill: textOr(cmd.fill, 'none'),
      };
      if (given(cmd.text)) item.text = cmd.text as string;
      add(item, scope, givenId);
      return;
    }
    case 'add_board': {
      const w = sizeOr(cmd.w, 640);
      const h = sizeOr(cmd.h, 420);
      const { x, y } = position(cmd, w, h);
      store.addBoardContainer(textOr(cmd.title, 'Board'), x, y, w, h);
      return;
    }
    case 'connect': {
      if (isEmpty(cmd.fromId) || isEmpty(cmd.toId)) return;
      store.addConnection({
        id: idOf(cmd),
        fromId: resolveId(scope, String(cmd.fromId)),
        toId: resolveId(scope, String(cmd.toId)),
        fromSide: textOr(cmd.fromSide, 'right') as AnchorSide,
        toSide: textOr(cmd.toSide, 'left') as AnchorSide,
        ...(given(cmd.label) ? { label: cmd.label as string } : {}),
        color: textOr(cmd.color, ACCENT),
      });
      return;
    }
    case 'update_item': {
      if (isEmpty(cmd.id) || isEmpty(cmd.patch)) return;
      const patch = cmd.patch;
      if (typeof patch !== 'object' || patch === null || Array.isArray(patch)) return;
      store.updateItemStyle(resolveId(scope, String(cmd.id)), safePatch(patch as Record<string, unknown>));
      return;
    }
    case 'delete_item':
      if (isEmpty(cmd.id)) return;
      store.removeItem(resolveId(scope, String(cmd.id)));
      return;
    case 'create_mindmap': {
      if (isEmpty(cmd.root)) return;
      const { x, y } = position(cmd, 220, 160);
      buildMindMapTree(cmd.root as MindMapEntry, 0, x, y, undefined, scope);
      useBoardStore.getState().autoLayoutMindMap();
      return;
    }
    case 'auto_layout':
      store.autoLayoutMindMap();
      return;
    case 'reset_view':
      store.resetView();
      return;
    case 'set_title':
      if (!isEmpty(cmd.title)) store.setTitle(cmd.title as string);
      return;
    case 'set_theme':
      if (!isEmpty(cmd.theme) && cmd.theme !== store.theme) store.toggleTheme();
      return;
    case 'clear_board':
      store.clearAll();
      return;
    default:
      return;
  }
}

// ---- payloads --------------------------------------------------------------

export interface AgentCommandFailure {
  /** Position in the payload's list, from 1. */
  index: number;
  action: string;
  message: string;
}

export interface AgentRunReport {
  /** The length of the payload's command list, skipped entries included. */
  count: number;
  /** Commands that were run and did not fail. */
  applied: number;
  failures: AgentCommandFailure[];
}

function isCommand(entry: unknown): entry is AgentCommand {
  return typeof entry === 'object' && entry !== null && typeof (entry as { action?: unknown }).action === 'string';
}

/** Work between two yields to the page, so a long batch never holds up input and drawing. */
export const SLICE_MS = 12;
/**
 * The slices after the first of a batch that lands over several frames. Each
 * frame in between repaints much of the view and mounts what the slice
 * added, so the slice is what the frame has left: a frame that runs a whole
 * first-slice's worth of commands and then draws them blocks the page for
 * longer than the same work cut in two.
 */
export const LANDING_SLICE_MS = 8;

/** How long the interpreter may run before it yields: shorter once the batch lands over several frames. */
export function sliceLimit(landing: boolean): number {
  return landing ? LANDING_SLICE_MS : SLICE_MS;
}
function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

/** Longest wait for a frame: a page that draws none (a hidden window) still goes on. */
export const FRAME_WAIT_MS = 100;

/** Lets the page take input and draw a frame before the batch goes on. */
function yieldToPage(): Promise<void> {
  if (repaintsEveryFrame && typeof requestAnimationFrame === 'function' && typeof document !== 'undefined' && document.visibilityState === 'visible') {
    // The next slice waits until the frame that shows this one is painted and
    // then behind the timers already due: a continuation posted at once ran
    // ahead of them, so a frame's paint and the next slice held the page as one.
    return new Promise((resolve) => {
      let done = false;
      const go = () => {
        if (done) return;
        done = true;
        clearTimeout(fallback);
        resolve();
      };
      const fallback = setTimeout(go, FRAME_WAIT_MS);
      requestAnimationFrame(() => setTimeout(go, 0));
    });
  }
  if (typeof MessageChannel !== 'undefined') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Runs the payload's commands in order. A command that fails is recorded and
 * the rest of the payload still runs: the server has already told the agent
 * "accepted", so the user is the one who must learn what did not happen.
 */
export async function runAgentPayloadReport(payload: unknown): Promise<AgentRunReport> {
  const commands = (payload as { commands?: unknown })?.commands;
  const list: unknown[] = Array.isArray(commands) ? commands : [payload];
  const scope = newAgentRunScope();
  const report: AgentRunReport = { count: list.length, applied: 0, failures: [] };
  let sliceStart = now();
  let landing = false;
  // A slice's commands reach the page's components as one update, and its
  // save is scheduled once: each command's change is in the store at once (a
  // later command finds an earlier one's item, and each is its own undo
  // step), but the components' selectors run once per slice rather than once
  // per command. The hold ends before anything is awaited, so the page never
  // renders a state its components have not been told of.
  let release = holdBoardNotifications();
  try {
    for (let i = 0; i < list.length; i++) {
      const entry = list[i];
      if (!isCommand(entry)) continue;
      try {
        const pending = applyAgentCommand(entry, scope);
        if (pending) {
          release();
          try {
            await pending;
          } finally {
            release = holdBoardNotifications();
          }
        }
        report.applied += 1;
      } catch (error) {
        report.failures.push({
          index: i + 1,
          action: entry.action,
          message: error instanceof Error ? error.message : String(error),
        });
      }
      if (now() - sliceStart > sliceLimit(landing)) {
        // Longer than a slice: the rest lands over several frames (transforming.ts).
        release();
        if (!landing) markLanding(true);
        landing = true;
        noteLandedItems(scope.ids.values());
        await yieldToPage();
        release = holdBoardNotifications();
        sliceStart = now();
      }
    }
  } finally {
    release();
    if (landing) {
      // The last slice's items wait their turn like the others'.
      noteLandedItems(scope.ids.values());
      markLanding(false);
    }
  }
  return report;
}

/** Runs the payload; resolves with the length of its command list. */
export async function runAgentPayload(payload: unknown): Promise<number> {
  return (await runAgentPayloadReport(payload)).count;
}

const LISTED_FAILURES = 5;

/** The one notice of a finished payload, or null when there is nothing to say. */
export function agentReportNotice(report: AgentRunReport): string | null {
  if (report.failures.length > 0) {
    const named = report.failures.slice(0, LISTED_FAILURES).map((f) => `#${f.index} ${f.action}`);
    if (report.failures.length > LISTED_FAILURES) named.push(`${report.failures.length - LISTED_FAILURES} more`);
    return `AI Agent applied ${report.applied} of ${report.count} actions; failed: ${named.join(', ')}`;
  }
  if (report.count <= 0) return null;
  return report.count === 1 ? 'AI Agent updated canvas' : `AI Agent applied ${report.count} actions`;
}
