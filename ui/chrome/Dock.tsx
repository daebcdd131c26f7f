import type { MouseEvent } from 'react';
import { SvgIcon, type IconName } from '../board/icons';
import { useBoardStore } from '../board/store';
import type { DrawShape, Tool } from '../board/types';

export interface DockProps {
  onOpenQueue: () => void;
  onOpenLayers: () => void;
  onSticky: () => void;
  onMindMap?: () => void;
  onImage: () => void;
  onUndo: () => void;
  onRedo: () => void;
}

interface ToolButtonProps {
  label: string;
  title: string;
  icon: IconName;
  active?: boolean;
  onClick: () => void;
}

/** One circular button of the dock. */
export function ToolButton({ label, title, icon, active = false, onClick }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={`tool-item${active ? ' active' : ''}`}
      data-tool={label.toLowerCase()}
      aria-label={label}
      aria-pressed={active}
      title={title}
      onClick={onClick}
    >
      <SvgIcon name={icon} />
    </button>
  );
}

/** The shape the Shapes button picks: the last shape, or the rectangle after the pen. */
export function shapeForShapesButton(drawShape: DrawShape): DrawShape {
  return drawShape === 'pen' ? 'rect' : drawShape;
}

/** The centre of the window, about which the dock's zoom buttons zoom. */
function windowCentre(): [number, number] {
  return [window.innerWidth / 2, window.innerHeight / 2];
}

/** The zoom readout follows the live zoom, so it shows the eased steps of a wheel zoom too. */
function ZoomReadout() {
  const percent = useBoardStore((s) => Math.round(s.zoom * 100));
  return <>{percent}%</>;
}

/** The tool bar at the bottom centre of the window. */
export function Dock({ onOpenQueue, onOpenLayers, onSticky, onMindMap, onImage, onUndo, onRedo }: DockProps) {
  const tool = useBoardStore((s) => s.tool);
  const drawShape = useBoardStore((s) => s.drawShape);
  const setTool = useBoardStore((s) => s.setTool);
  const setDrawShape = useBoardStore((s) => s.setDrawShape);
  const zoomBy = useBoardStore((s) => s.zoomBy);
  const resetView = useBoardStore((s) => s.resetView);
  const pick = (t: Tool) => () => setTool(t);
  // Zoom clicks stay in the dock: the canvas behind must not take them as a press.
  const stop = (action: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    action();
  };

  return (
    <div id="dock" className="dock" role="toolbar" aria-label="Canvas tools">
      <ToolButton label="Select" title="Select (V)" icon="select" active={tool === 'select'} onClick={pick('select')} />
      <ToolButton label="Pan" title="Pan (H)" icon="hand" active={tool === 'hand'} onClick={pick('hand')} />
      <ToolButton label="Eraser" title="Eraser (X)" icon="eraser" active={tool === 'eraser'} onClick={pick('eraser')} />
      <div className="dock-sep" />
      <ToolButton
        label="Pen"
        title="Pen (D)"
        icon="pen"
        active={tool === 'draw' && drawShape === 'pen'}
        onClick={() => setTool('draw', false)}
      />
      <ToolButton
        label="Shapes"
        title="Shapes (S)"
        icon="shapes"
        active={tool === 'draw' && drawShape !== 'pen'}
        onClick={() => setDrawShape(shapeForShapesButton(drawShape))}
      />
      <ToolButton label="Sticky note" title="Sticky note (N)" icon="sticky" onClick={onSticky} />
      <ToolButton
        label="Mind Map"
        title="Mind Map Node (M)"
        icon="mindmap"
        active={tool === 'node'}
        onClick={onMindMap ?? pick('node')}
      />
      <ToolButton label="Text" title="Text (T)" icon="text" active={tool === 'text'} onClick={pick('text')} />
      <ToolButton label="Upload image" title="Upload Image (I)" icon="image" onClick={onImage} />
      <div className="dock-sep" />
      <ToolButton label="Queue" title="Queue (Q)" icon="queue" onClick={onOpenQueue} />
      <ToolButton label="Layers" title="Layers (L)" icon="layers" onClick={onOpenLayers} />
      <div className="dock-sep" />
      <ToolButton label="Undo" title="Undo (Ctrl+Z)" icon="undo" onClick={onUndo} />
      <ToolButton label="Redo" title="Redo (Ctrl+Shift+Z)" icon="redo" onClick={onRedo} />
      <div className="dock-sep" />
      <div className="dock-zoom-slot">
        <button
          type="button"
          className="tool-item"
          aria-label="Zoom out"
          title="Zoom out (-)"
          onClick={stop(() => zoomBy(1, ...windowCentre(), true))}
        >
          <SvgIcon name="zoomOut" />
        </button>
        <button
          type="button"
          className="min-w-[52px] text-[11px] font-black opacity-70 transition-colors hover:text-[#b289ef]"
          aria-label="Reset zoom and center view"
          title="Reset zoom to 100% & center items (0)"
          data-testid="zoomReadout"
          onClick={stop(resetView)}
        >
          <ZoomReadout />
        </button>
        <button
          type="button"
          className="tool-item"
          aria-label="Zoom in"
          title="Zoom in (+)"
          onClick={stop(() => zoomBy(-1, ...windowCentre(), true))}
        >
          <SvgIcon name="zoomIn" />
        </button>
      </div>
    </div>
  );
}
