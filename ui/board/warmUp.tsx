// A rehearsal of the board's drawing, once, while the page idles after it
// starts. The first frame that shows board items and connections costs the
// engine far more than any later one (WebKit styles and lays out a card, a
// note, a text box, a shape and a connection's SVG for the first time, and
// the components run for the first time): an agent's first batch after the
// app started blocked the page for 50-100 ms longer than the same batch
// later. Here that first time happens on a sample the user never sees: the
// real item, connection and selection components, rendered from made-up
// records into a hidden box outside the board, laid out, and taken away. Nothing of it
// reaches the store: no item, no undo step, no selection and no save.

import { createRoot } from 'react-dom/client';
import { ConnectionGroup, Markers } from './connectionsLayer';
import { ItemView } from './items/itemView';
import { selectionKindLabels } from './selectionMath';
import { SelectionLabel } from './selectionOverlay';
import { TextToolbarBody } from '../text/textToolbar';
import type { BoardItem, Connection } from './types';

/** Marks the rehearsal's box, so that nothing mistakes its sample for board content. */
export const WARM_UP_ATTRIBUTE = 'data-warm-up';

// Ids no board can hold (the store's ids are printable), so no lookup by id
// ever finds the sample instead of an item of the board.
const ID = '\u0000warm-up-';

/**
 * One record of each kind a batch of an agent draws (each drawn as it is and
 * selected, with the selection's label and a text box's toolbar), and two
 * connections between them. What the engine pays for most
 * the first time is each new font (a size, weight and style of a family
 * list: fontconfig walks the list, about 16 ms each on this machine), so the
 * sample holds every text the items and connections show.
 */
export function warmUpSample(): { items: BoardItem[]; connections: Connection[] } {
  const items: BoardItem[] = [
    { id: `${ID}node`, kind: 'node', x: 0, y: 0, w: 220, h: 200, title: 'Topic 1', text: 'text 1', color: '#b289ef' },
    { id: `${ID}sticky`, kind: 'sticky', x: 260, y: 0, w: 220, h: 220, text: 'text 2', bg: '#b289ef' },
    { id: `${ID}text`, kind: 'text', x: 0, y: 260, w: 280, h: 70, text: 'text 3', fontSize: 24, color: '#09090b', highlight: '#b289ef' },
    {
      id: `${ID}shape`,
      kind: 'shape',
      shape: 'rect',
      x: 320,
      y: 260,
      w: 200,
      h: 140,
      svgW: 200,
      svgH: 140,
      d: 'M 1.25 1.25 H 198.75 V 138.75 H 1.25 Z',
      stroke: '#b289ef',
      strokeWidth: 2.5,
      strokeOpacity: 1,
      fill: 'none',
      text: 'text 4',
    },
    { id: `${ID}board`, kind: 'board', x: 0, y: 440, w: 640, h: 420, title: 'Board' },
  ];
  // A connection with a label draws its pill, as a hovered or selected one does.
  const connections: Connection[] = [
    { id: `${ID}connection`, fromId: items[1].id, toId: items[0].id, fromSide: 'right', toSide: 'left', color: '#b289ef' },
    { id: `${ID}labelled`, fromId: items[2].id, toId: items[3].id, fromSide: 'right', toSide: 'left', color: '#b289ef', label: 'label' },
  ];
  return { items, connections };
}

const ignore = () => {};
const events = { enter: ignore, leave: ignore, startEdit: ignore, endEdit: ignore };

function WarmUpBoard({ items, connections }: { items: BoardItem[]; connections: Connection[] }) {
  const byId = new Map(items.map((item) => [item.id, item]));
  return (
    <>
      <div className="warm-up-items" style={{ position: 'absolute', inset: 0, display: 'grid', gridTemplateColumns: '0px', gridTemplateRows: '0px' }}>
        {[false, true].flatMap((isSelected) =>
          items.map((record) => {
            const item = isSelected ? { ...record, id: `${record.id}-selected` } : record;
            return (
              <ItemView
                key={item.id}
                item={item}
                isSelected={isSelected}
                tool="select"
                theme="dark"
                editingTextId={null}
                onBeginDrag={ignore}
                updateItemText={ignore}
                updateTextItem={ignore}
              />
            );
          }),
        )}
      </div>
      {/* What a selection shows besides the items: its label, and a text box's toolbar. */}
      <SelectionLabel text={selectionKindLabels.node} zoom={1} />
      <TextToolbarBody item={items.find((item) => item.kind === 'text')!} theme="dark" x={0} y={0} />
      <svg style={{ position: 'absolute', left: 0, top: 0, width: 1, height: 1, overflow: 'visible' }}>
        <Markers />
        {connections.map((c) => (
          <ConnectionGroup
            key={c.id}
            connection={c}
            from={byId.get(c.fromId)}
            to={byId.get(c.toId)}
            selected={false}
            hovered={false}
            editing={false}
            labels="full"
            events={events}
            glowBounds={null}
            fade={false}
          />
        ))}
      </svg>
    </>
  );
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') setTimeout(resolve, 16);
    else requestAnimationFrame(() => resolve());
  });
}

/**
 * Renders the sample into a hidden box at the end of `host`, lets the engine
 * style and lay it out, and removes it; resolves when it is gone.
 */
export async function warmUpBoardRendering(host: HTMLElement = document.body): Promise<void> {
  const box = document.createElement('div');
  box.setAttribute(WARM_UP_ATTRIBUTE, '');
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  // Hidden, but laid out: neither display:none nor a detached node would
  // make the engine style and place the sample. Nothing in it can be seen,
  // hit or focused, and nothing around it moves.
  box.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict;z-index:-1';
  host.appendChild(box);
  const root = createRoot(box);
  try {
    root.render(<WarmUpBoard {...warmUpSample()} />);
    await nextFrame();
    // The layout the engine would otherwise do in the frame it draws.
    void box.offsetHeight;
    await nextFrame();
  } finally {
    root.unmount();
    box.remove();
  }
}

/**
 * Resolves in the task after the page's first paint with content: the app's
 * first frame does not wait for the rehearsal. Without paint timing, after
 * the callbacks of the second frame from now.
 */
function afterFirstPaint(): Promise<void> {
  return new Promise((resolve) => {
    const paintTiming = typeof PerformanceObserver !== 'undefined' && (PerformanceObserver.supportedEntryTypes ?? []).includes('paint');
    if (!paintTiming) {
      void nextFrame()
        .then(nextFrame)
        .then(() => setTimeout(resolve, 0));
      return;
    }
    const observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName('first-contentful-paint').length === 0) return;
      observer.disconnect();
      setTimeout(resolve, 0);
    });
    observer.observe({ type: 'paint', buffered: true });
  });
}

let scheduled: Promise<WarmUpOutcome> | null = null;
let superseded = false;

/**
 * Drops a rehearsal that has not started: the board is about to be drawn for
 * real (an agent's batch arrived), which warms the engine as well, and a
 * rehearsal among its frames would only hold them up.
 */
export function skipBoardWarmUp(): void {
  superseded = true;
}

/** How the rehearsal ended. */
export type WarmUpOutcome = 'drawn' | 'skipped' | 'failed';

/**
 * Runs the rehearsal once, right after the page's first paint: an agent may
 * send its first batch as soon as the app is up, a quarter of a second after
 * the start. The answer resolves when it is done or skipped; a
 * failure is logged and changes nothing else.
 */
export function scheduleBoardWarmUp(): Promise<WarmUpOutcome> {
  scheduled ??= new Promise<WarmUpOutcome>((resolve) => {
    const run = () => {
      if (superseded) {
        resolve('skipped');
        return;
      }
      warmUpBoardRendering().then(
        () => resolve('drawn'),
        (error) => {
          console.warn('[Nuvra] Drawing warm-up failed:', error);
          resolve('failed');
        },
      );
    };
    void afterFirstPaint().then(run);
  });
  return scheduled;
}
