// useBoardPointer: presses, moves and releases on the board background
// turned into edits — the pan with inertia, the marquee, the eraser, the
// text and node tools, the end of a connection drag, the double-click node —
// and the three placement functions of the dock, the keys and the queue.
//
// Presses on items belong to the items (items/itemDrag.ts); a press with the
// draw tool belongs to the drawing layer, which owns its own element.
import { measureImage } from '../images/prepareImage';
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { focusWithCaret } from '../text';
import { cursorForTool, setGrabbingCursor } from './cursors';
import { newElementId } from './documentIds';
import {
  MENU_BLOCK_MS,
  NEW_NODE_TRAVEL,
  PAN_MENU_TRAVEL,
  centralNode,
  connectionDropTarget,
  doubleClickCreatesNode,
  eraseTarget,
  isBoardSurface,
  isChromeTarget,
  marqueeIsClick,
  marqueeSelection,
  nextPanVelocity,
  nodeToolItem,
  panGlide,
  queueImage,
  stickyAt,
  textToolItem,
  doubleClickNode,
  type Marquee,
  type Velocity,
} from './pointerGestures';
import { useBoardStore } from './store';
import type { Point } from './types';

export type { Marquee };

/** Screen point to world point with the camera as it is drawn now. */
export function screenToBoard(x: number, y: number): Point {
  const { zoom, panX, panY } = useBoardStore.getState();
  return { x: (x - panX) / zoom, y: (y - panY) / zoom };
}

export interface BoardPointerInputs {
  isSpacePressed: boolean;
  previewMode: boolean;
  toBoard: (x: number, y: number) => Point;
  showToast: (text: string) => void;
}

export interface BoardPointer {
  marquee: Marquee | null;
  isPanning: boolean;
  getCursor: () => string;
  addMindMapNode: () => void;
  addSticky: () => void;
  addQueueImage: (url: string) => Promise<void>;
  onBoardDown: (e: ReactMouseEvent) => void;
  onBoardMove: (e: ReactMouseEvent) => void;
  onBoardUp: (e: ReactMouseEvent) => void;
  onBoardDoubleClick: (e: ReactMouseEvent) => void;
  onContextMenu: (e: ReactMouseEvent) => void;
}

interface PanGesture {
  button: number;
  hand: boolean;
  lastX: number;
  lastY: number;
  lastTime: number;
  velocity: Velocity;
  travel: number;
  pendingX: number;
  pendingY: number;
  frame: number | null;
}

/** Attempts, one animation frame apart, to find a new text item's editor and focus it. */
const FOCUS_ATTEMPTS = 5;

function windowCentre(toBoard: (x: number, y: number) => Point): Point {
  return toBoard(window.innerWidth / 2, window.innerHeight / 2);
}

export function useBoardPointer(inputs: BoardPointerInputs): BoardPointer {
  const { isSpacePressed } = inputs;
  const tool = useBoardStore((s) => s.tool);
  const drawShape = useBoardStore((s) => s.drawShape);
  const penType = useBoardStore((s) => s.penType);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const [isPanning, setIsPanning] = useState(false);

  // What the handlers read without waiting for a render: a context menu can
  // arrive in the same task as the press that started a pan.
  const panRef = useRef<PanGesture | null>(null);
  const menuBlockedUntil = useRef(0);
  const erasing = useRef(false);
  const latest = useRef(inputs);
  latest.current = inputs;

  const eraseAt = useCallback((x: number, y: number) => {
    const p = latest.current.toBoard(x, y);
    const store = useBoardStore.getState();
    const hit = eraseTarget(store.items, store.connections, p, store.zoom);
    if (!hit) return;
    if (hit.kind === 'item') store.removeItem(hit.id);
    else store.removeConnection(hit.id);
  }, []);

  // The erase drag ends at any release in the window and when the window loses focus.
  useEffect(() => {
    const stop = () => {
      erasing.current = false;
    };
    window.addEventListener('mouseup', stop);
    window.addEventListener('blur', stop);
    return () => {
      window.removeEventListener('mouseup', stop);
      window.removeEventListener('blur', stop);
    };
  }, []);

  const startPan = useCallback((e: ReactMouseEvent) => {
    e.preventDefault();
    const store = useBoardStore.getState();
    // Aiming the targets at the current pan stops a glide in progress.
    store.setPanTarget(store.panX, store.panY);
    const pan: PanGesture = {
      button: e.button,
      hand: latest.current.isSpacePressed || store.tool === 'hand',
      lastX: e.clientX,
      lastY: e.clientY,
      lastTime: performance.now(),
      velocity: { vx: 0, vy: 0 },
      travel: 0,
      pendingX: 0,
      pendingY: 0,
      frame: null,
    };
    panRef.current = pan;
    setIsPanning(true);
    setGrabbingCursor(true);

    const applyPending = () => {
      pan.frame = null;
      if (pan.pendingX === 0 && pan.pendingY === 0) return;
      const s = useBoardStore.getState();
      s.setPanTarget(s.targetPanX + pan.pendingX, s.targetPanY + pan.pendingY);
      pan.pendingX = 0;
      pan.pendingY = 0;
    };
    const onMove = (ev: MouseEvent) => {
      const now = performance.now();
      const dx = ev.clientX - pan.lastX;
      const dy = ev.clientY - pan.lastY;
      pan.travel += Math.abs(dx) + Math.abs(dy);
      pan.velocity = nextPanVelocity(pan.velocity, dx, dy, now - pan.lastTime);
      pan.lastX = ev.clientX;
      pan.lastY = ev.clientY;
      pan.lastTime = now;
      pan.pendingX += dx;
      pan.pendingY += dy;
      if (pan.frame === null) pan.frame = requestAnimationFrame(applyPending);
    };
    const onUp = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      if (pan.frame !== null) cancelAnimationFrame(pan.frame);
      applyPending();
      const now = performance.now();
      const glide = panGlide(pan.velocity, now - pan.lastTime, pan.hand);
      if (glide.dx !== 0 || glide.dy !== 0) {
        const s = useBoardStore.getState();
        s.setPanTarget(s.targetPanX + glide.dx, s.targetPanY + glide.dy);
      }
      // On X11 the middle button's release pastes the primary selection into
      // the page; a pan must not end in a paste.
      if (ev.button === 1) ev.preventDefault();
      if (pan.button === 2 && pan.travel > PAN_MENU_TRAVEL) menuBlockedUntil.current = now + MENU_BLOCK_MS;
      if (panRef.current === pan) panRef.current = null;
      setIsPanning(false);
      setGrabbingCursor(false);
    };
    window.addEventListener('mousemove', onMove, { passive: true });
    window.addEventListener('mouseup', onUp);
  }, []);

  const startMarquee = useCallback((e: ReactMouseEvent) => {
    e.preventDefault();
    const shift = e.shiftKey;
    const base = shift ? [...useBoardStore.getState().selectedIds] : [];
    const m: Marquee = { x0: e.clientX, y0: e.clientY, x1: e.clientX, y1: e.clientY };
    setMarquee(m);
    const onMove = (ev: MouseEvent) => {
      m.x1 = ev.clientX;
      m.y1 = ev.clientY;
      setMarquee({ ...m });
    };
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      const store = useBoardStore.getState();
      if (marqueeIsClick(m)) {
        if (!shift) store.select([]);
      } else {
        const { toBoard: convert } = latest.current;
        store.select(marqueeSelection(store.items, base, convert(m.x0, m.y0), convert(m.x1, m.y1)));
      }
      setMarquee(null);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  }, []);

  const placeText = useCallback((p: Point) => {
    const store = useBoardStore.getState();
    const id = store.addItem(textToolItem(newElementId(), p));
    store.setTool('select');
    if (!id) return;
    store.setEditingTextId(id);
    let attempts = 0;
    const tryFocus = () => {
      attempts += 1;
      const el = [...document.querySelectorAll<HTMLElement>('[data-item-id][contenteditable="true"]')].find(
        (candidate) => candidate.getAttribute('data-item-id') === id,
      );
      if (el) focusWithCaret(el, null, true);
      else if (attempts < FOCUS_ATTEMPTS) requestAnimationFrame(tryFocus);
    };
    requestAnimationFrame(tryFocus);
  }, []);

  const onBoardDown = useCallback(
    (e: ReactMouseEvent) => {
      if (latest.current.previewMode) return;
      const store = useBoardStore.getState();
      const target = e.target instanceof Element ? e.target : null;
      // A press inside the focused text places its caret; anywhere else it ends the typing.
      const focused = document.activeElement;
      if (
        focused instanceof HTMLElement &&
        (focused.isContentEditable || focused.getAttribute('contenteditable') === 'true') &&
        !(target && focused.contains(target))
      ) {
        focused.blur();
      }
      if (store.editingTextId !== null && !target?.closest('[contenteditable="true"]')) store.setEditingTextId(null);

      if (isChromeTarget(e.target)) return;
      if (e.button === 1 || e.button === 2 || store.tool === 'hand' || latest.current.isSpacePressed) {
        startPan(e);
        return;
      }
      if (store.tool === 'eraser') {
        if (e.button !== 0) return;
        e.preventDefault();
        erasing.current = true;
        eraseAt(e.clientX, e.clientY);
        return;
      }
      if (!isBoardSurface(e.target)) return;
      if (store.tool === 'select') {
        if (e.button === 0) startMarquee(e);
      } else if (store.tool === 'text') {
        // The press's own focus change would blur the new editor, which ends its editing.
        e.preventDefault();
        placeText(latest.current.toBoard(e.clientX, e.clientY));
      } else if (store.tool === 'node') {
        store.addItem(nodeToolItem(newElementId(), latest.current.toBoard(e.clientX, e.clientY)));
        store.setTool('select');
      }
    },
    [eraseAt, placeText, startMarquee, startPan],
  );

  const onBoardMove = useCallback(
    (e: ReactMouseEvent) => {
      const store = useBoardStore.getState();
      if (erasing.current) {
        if (store.tool !== 'eraser' || (e.buttons !== 0 && (e.buttons & 1) === 0)) erasing.current = false;
        else if (!isChromeTarget(e.target)) eraseAt(e.clientX, e.clientY);
      }
      const drag = store.activeConnecting;
      if (drag) {
        const p = latest.current.toBoard(e.clientX, e.clientY);
        store.updateConnecting(p.x, p.y, connectionDropTarget(store.items, drag.fromId, p));
      }
    },
    [eraseAt],
  );

  const onBoardUp = useCallback((e: ReactMouseEvent) => {
    erasing.current = false;
    const store = useBoardStore.getState();
    const drag = store.activeConnecting;
    if (!drag) return;
    const p = latest.current.toBoard(e.clientX, e.clientY);
    const target = connectionDropTarget(store.items, drag.fromId, p);
    if (target) {
      store.finishConnecting(target);
      latest.current.showToast('Connected nodes');
    } else if (Math.abs(p.x - drag.startX) + Math.abs(p.y - drag.startY) > NEW_NODE_TRAVEL) {
      store.finishConnectingWithNewNode(p.x, p.y);
      latest.current.showToast('Child node created');
    } else {
      store.cancelConnecting();
    }
  }, []);

  const onBoardDoubleClick = useCallback((e: ReactMouseEvent) => {
    if (latest.current.previewMode || !doubleClickCreatesNode(e.target)) return;
    const store = useBoardStore.getState();
    store.addItem(doubleClickNode(newElementId(), latest.current.toBoard(e.clientX, e.clientY)));
    store.setTool('select');
  }, []);

  const onContextMenu = useCallback((e: ReactMouseEvent) => {
    // WebKitGTK sends the menu at the right button's press, before any
    // travel is known; the pan begun by that press decides.
    if (performance.now() < menuBlockedUntil.current || panRef.current !== null || latest.current.isSpacePressed) {
      e.preventDefault();
    }
  }, []);

  const addMindMapNode = useCallback(() => {
    const store = useBoardStore.getState();
    store.addItem(centralNode(newElementId(), windowCentre(latest.current.toBoard)));
    store.setTool('select');
  }, []);

  const addSticky = useCallback(() => {
    const store = useBoardStore.getState();
    store.addItem(stickyAt(newElementId(), windowCentre(latest.current.toBoard)));
    store.setTool('select');
  }, []);

  const addQueueImage = useCallback(async (url: string) => {
    const centre = windowCentre(latest.current.toBoard);
    const size = await measureImage(url);
    useBoardStore.getState().addItem(queueImage(newElementId(), centre, size, url));
    latest.current.showToast('Added image from queue');
  }, []);

  const getCursor = useCallback(
    () => cursorForTool(tool, { isPanning, isSpacePressed, drawShape, penType }),
    [tool, isPanning, isSpacePressed, drawShape, penType],
  );

  // Unmounting mid-gesture must not leave the grabbing hand on the page.
  useEffect(() => () => setGrabbingCursor(false), []);

  return {
    marquee,
    isPanning,
    getCursor,
    addMindMapNode,
    addSticky,
    addQueueImage,
    onBoardDown,
    onBoardMove,
    onBoardUp,
    onBoardDoubleClick,
    onContextMenu,
  };
}
