import { useMemo, useRef, useState } from 'react';
import { screenToBoard, useBoardPointer } from '../board/boardPointer';
import { useCanvasInput } from '../board/canvasInput';
import { DotGrid, WorldLayer } from '../board/canvasView';
import { ConnectionsLayer } from '../board/connectionsLayer';
import { ElementsLayer } from '../board/elementsLayer';
import { SelectionOverlay } from '../board/selectionOverlay';
import { SvgIcon } from '../board/icons';
import { useKeyboardShortcuts, type SidePanel } from '../board/keyboardShortcuts';
import { marqueeBox } from '../board/pointerGestures';
import { useBoardStore } from '../board/store';
import { FocusTimer } from '../chrome/focusTimer';
import { Mascot } from '../chrome/mascot';
import { RemoteNoticeBar } from '../chrome/remoteNoticeBar';
import { TextToolbarFrame } from '../text/textToolbar';
import { SaveFailureNotice } from './saveFailureNotice';
import { useToast } from './toast';

/** The one root component: the themed frame that every other part is composed into. */
export function AppShell() {
  const rootRef = useRef<HTMLDivElement>(null);
  const theme = useBoardStore((s) => s.theme);
  const previewMode = useBoardStore((s) => s.previewMode);
  const boardIsEmpty = useBoardStore((s) => s.items.length === 0);
  const togglePreviewMode = useBoardStore((s) => s.togglePreviewMode);
  const { toast, showToast } = useToast();
  const isLight = theme === 'light';
  const { isSpacePressed } = useCanvasInput(rootRef);
  // Frame state the shortcuts set; the panels and the dialog read it.
  const [activePanel, setActivePanel] = useState<SidePanel | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  const pointer = useBoardPointer({ isSpacePressed, previewMode, toBoard: screenToBoard, showToast });
  const actions = useBoardStore.getState();
  useKeyboardShortcuts({ ...actions, setActivePanel, setExportOpen, addMindMapNode: pointer.addMindMapNode, addSticky: pointer.addSticky, fileRef });
  // The world never renders again for frame state (a marquee, the cursor):
  // its layers follow the store on their own.
  const world = useMemo(
    () => (
      <WorldLayer>
        <ElementsLayer />
        <ConnectionsLayer />
        <SelectionOverlay />
      </WorldLayer>
    ),
    [],
  );

  return (
    <div
      ref={rootRef}
      className={`relative h-screen w-screen select-none overflow-hidden transition-colors duration-[400ms] ${
        isLight ? 'bg-[#f4f4f5] text-[#18181b]' : 'bg-[#09090b] text-[#e4e4e7]'
      }`}
      style={{ cursor: pointer.getCursor() }}
      onMouseDown={pointer.onBoardDown}
      onMouseMove={pointer.onBoardMove}
      onMouseUp={pointer.onBoardUp}
      onDoubleClick={pointer.onBoardDoubleClick}
      onContextMenu={pointer.onContextMenu}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
      data-testid="app-shell"
      data-active-panel={activePanel ?? undefined}
      data-export-open={exportOpen || undefined}
    >
      <DotGrid />
      {world}
      {boardIsEmpty && (
        <div className="pointer-events-none absolute inset-0 z-[5] flex flex-col items-center justify-center gap-2">
          <div className="text-lg font-semibold">Your canvas is ready</div>
          <div className="text-sm opacity-60">Paste images, add nodes, or pick a tool below.</div>
        </div>
      )}
      {pointer.marquee && (
        <div
          className="pointer-events-none fixed z-[2000] rounded-sm border border-[#b289ef] bg-[#b289ef]/15"
          style={marqueeBox(pointer.marquee)}
          aria-label="Selection marquee"
        />
      )}
      {previewMode && (
        <button
          type="button"
          className={`fixed right-4 top-4 z-[2500] flex items-center gap-2 rounded-full border px-3 py-1.5 text-xs font-semibold shadow-lg backdrop-blur ${
            isLight ? 'border-black/10 bg-white/95 text-zinc-900' : 'border-white/[0.12] bg-[#121218]/95 text-zinc-100'
          }`}
          title="Exit Presentation Mode (Esc)"
          onClick={togglePreviewMode}
        >
          <SvgIcon name="close" size={14} />
          Exit Present
        </button>
      )}
      {/* Stand-ins for the top bar's "topCenter" and "rightControls" slots until the top bar lands. */}
      <div
        id="topCenter"
        className="pointer-events-none fixed left-1/2 top-3 z-[1500] -translate-x-1/2"
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Mascot theme={theme} />
      </div>
      <div
        id="rightControls"
        className={`nuvra-panel fixed right-4 top-4 z-[1500] flex items-center gap-2 border px-2 py-1.5 shadow-2xl backdrop-blur-md transition-[background-color,border-color,color,box-shadow] duration-300 ${
          isLight ? 'border-black/10 bg-white/95 text-zinc-900' : 'border-white/10 bg-[#121218]/95 text-zinc-100'
        }`}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <FocusTimer theme={theme} showToast={showToast} />
      </div>
      {!previewMode && <RemoteNoticeBar theme={theme} />}
      <TextToolbarFrame />
      <SaveFailureNotice />
      {toast !== null && (
        <div
          className="fixed bottom-[96px] right-[24px] z-[2500] rounded-xl bg-[#b289ef] px-4 py-2 text-xs font-bold text-black shadow-lg"
          role="status"
        >
          {toast}
        </div>
      )}
    </div>
  );
}
