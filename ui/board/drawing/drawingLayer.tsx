// The drawing layer: while the draw tool is active it lies over the whole
// window, takes the press, follows the pointer with a live preview and
// leaves a stroke, a dot or a shape on the board at the release.
//
// The layer owns its element and its listeners (native ones, so that a press
// it takes never travels on to the board or the window's other listeners).
// The preview is written straight onto its svg: a long stroke re-renders no
// component while it grows.
import { useEffect, useRef, type CSSProperties } from 'react';
import { drawCursor } from '../cursors';
import { useBoardStore } from '../store';
import { PenBar } from './penBar';
import { FreehandStroke, ShapeDrag, previewScreenBox, type DrawCamera, type PreviewPicture } from './strokeSession';

const SVG_NS = 'http://www.w3.org/2000/svg';

export interface DrawingLayerProps {
  /** Space turns the pointer into a hand: the layer lets presses through to the board. */
  isSpacePressed: boolean;
}

function cameraNow(): DrawCamera {
  const s = useBoardStore.getState();
  return { zoom: s.zoom, panX: s.panX, panY: s.panY };
}

const layerBaseStyle: CSSProperties = { position: 'absolute', inset: 0, zIndex: 20 };
const previewStyle = 'position:absolute;overflow:visible;pointer-events:none;display:none';

/**
 * The preview's elements: the svg, a group carrying the paint (so that the
 * opacity applies once to the whole stroke, overlaps and joins of its parts
 * included), the closed parts of a long stroke and the live path.
 */
interface PreviewElements {
  svg: SVGSVGElement;
  group: SVGGElement;
  live: SVGPathElement;
  chunkCount: number;
}

function createPreview(layer: HTMLElement): PreviewElements {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'nuvra-draw-preview');
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('style', previewStyle);
  svg.setAttribute('data-testid', 'draw-preview');
  const group = document.createElementNS(SVG_NS, 'g');
  group.setAttribute('stroke-linecap', 'round');
  group.setAttribute('stroke-linejoin', 'round');
  const live = document.createElementNS(SVG_NS, 'path');
  live.setAttribute('data-preview-live', 'true');
  group.appendChild(live);
  svg.appendChild(group);
  layer.appendChild(svg);
  return { svg, group, live, chunkCount: 0 };
}

/** Writes a preview picture onto the elements, placed on the board under the camera. */
function drawPreview(el: PreviewElements, p: PreviewPicture, camera: DrawCamera): void {
  placePreview(el.svg, p, camera);
  el.svg.setAttribute('viewBox', `${p.ox} ${p.oy} ${p.vw} ${p.vh}`);
  if (el.chunkCount === 0) {
    el.group.setAttribute('stroke', p.stroke);
    el.group.setAttribute('stroke-width', String(p.strokeWidth));
    el.group.setAttribute('opacity', String(p.strokeOpacity));
    el.group.setAttribute('fill', p.fill);
  }
  const chunks = p.chunks ?? [];
  while (el.chunkCount < chunks.length) {
    const part = document.createElementNS(SVG_NS, 'path');
    part.setAttribute('d', chunks[el.chunkCount++]);
    el.group.insertBefore(part, el.live);
  }
  el.live.setAttribute('d', p.d);
  el.svg.style.display = 'block';
}

function clearPreview(el: PreviewElements): void {
  el.svg.style.display = 'none';
  while (el.group.firstChild !== el.live) el.group.firstChild!.remove();
  el.live.removeAttribute('d');
  el.chunkCount = 0;
}

function placePreview(svg: SVGSVGElement, p: PreviewPicture, camera: DrawCamera): void {
  const box = previewScreenBox(p, camera);
  svg.style.left = `${box.left}px`;
  svg.style.top = `${box.top}px`;
  svg.style.width = `${Math.max(1, box.width)}px`;
  svg.style.height = `${Math.max(1, box.height)}px`;
}

function DrawingSurface({ isSpacePressed }: DrawingLayerProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const drawShape = useBoardStore((s) => s.drawShape);
  const penType = useBoardStore((s) => s.penType);

  useEffect(() => {
    const layer = layerRef.current;
    if (!layer) return;
    const preview = createPreview(layer);

    let endGesture: (() => void) | null = null;

    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 0 || endGesture) return;
      const store = useBoardStore.getState();
      if (store.tool !== 'draw') return;
      e.preventDefault();
      e.stopPropagation();
      const settings = {
        drawShape: store.drawShape,
        penType: store.penType,
        brushSize: store.brushSize,
        brushColor: store.brushColor,
        shapeFilled: store.shapeFilled,
      };
      const camera = cameraNow();
      const freehand = settings.drawShape === 'pen' ? new FreehandStroke(settings, e.clientX, e.clientY, camera) : null;
      const shape = freehand ? null : new ShapeDrag(settings, e.clientX, e.clientY, camera);
      let shown: PreviewPicture | null = null;

      const show = (p: PreviewPicture | null) => {
        shown = p;
        if (p) drawPreview(preview, p, cameraNow());
      };
      const onMove = (ev: MouseEvent) => {
        const cam = cameraNow();
        if (freehand) {
          if (freehand.add(ev.clientX, ev.clientY, cam)) show(freehand.preview());
        } else {
          shape!.move(ev.clientX, ev.clientY, cam);
          show(shape!.preview(ev.shiftKey));
        }
      };
      // The preview is in board units: when the camera moves, only its place changes.
      const unsubscribe = useBoardStore.subscribe((state, prev) => {
        if (!shown || (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY)) return;
        placePreview(preview.svg, shown, { zoom: state.zoom, panX: state.panX, panY: state.panY });
      });
      const finish = () => {
        window.removeEventListener('mousemove', onMove);
        window.removeEventListener('mouseup', onUp);
        unsubscribe();
        clearPreview(preview);
        endGesture = null;
      };
      const onUp = (ev: MouseEvent) => {
        finish();
        const item = freehand ? freehand.finish() : shape!.finish(ev.clientX, ev.clientY, cameraNow(), ev.shiftKey);
        if (item) useBoardStore.getState().addItem(item);
      };
      window.addEventListener('mousemove', onMove);
      window.addEventListener('mouseup', onUp);
      endGesture = finish;
    };

    layer.addEventListener('mousedown', onMouseDown);
    return () => {
      layer.removeEventListener('mousedown', onMouseDown);
      // Leaving the draw tool mid-stroke drops the stroke.
      endGesture?.();
      preview.svg.remove();
    };
  }, []);

  const style: CSSProperties = {
    ...layerBaseStyle,
    cursor: drawCursor(drawShape, penType, isSpacePressed),
    pointerEvents: isSpacePressed ? 'none' : 'auto',
  };
  return <div ref={layerRef} className="nuvra-drawing-layer" data-testid="drawing-layer" style={style} />;
}

/** The drawing layer and its pen or shape bar, shown only while the draw tool is active. */
export function DrawingLayer({ isSpacePressed }: DrawingLayerProps) {
  const tool = useBoardStore((s) => s.tool);
  if (tool !== 'draw') return null;
  return (
    <>
      <DrawingSurface isSpacePressed={isSpacePressed} />
      <PenBar />
    </>
  );
}
