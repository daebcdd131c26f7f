import { useCallback, useMemo, useRef, useState } from 'react';
import { screenToBoard, useBoardPointer } from '../board/boardPointer';
import { useCanvasInput } from '../board/canvasInput';
import { DotGrid, WorldLayer } from '../board/canvasView';
import { DrawingLayer } from '../board/drawing/drawingLayer';
import { ConnectionsLayer } from '../board/connectionsLayer';
import { ElementsLayer } from '../board/elementsLayer';
import { SelectionOverlay } from '../board/selectionOverlay';
import { SvgIcon } from '../board/icons';
import { useKeyboardShortcuts, type SidePanel } from '../board/keyboardShortcuts';
import { marqueeBox } from '../board/pointerGestures';
import { useBoardStore } from '../board/store';
import { Dock } from '../chrome/Dock';
import { LayersPanel } from '../chrome/LayersPanel';
import { SettingsPanel } from '../chrome/SettingsPanel';
import { TopBar } from '../chrome/TopBar';
import { ExportDialog } from '../export/ExportDialog';
import { RemoteNoticeBar } from '../chrome/remoteNoticeBar';
import { QueuePanel } from '../images/queuePanel';
import { useDropAndPaste } from '../images/useDropAndPaste';
import { TextToolbarFrame } from '../text/textToolbar';
import { AgentCliDialog } from '../agent/AgentCliDialog';
import { ExtensionSetupDialog } from '../agent/ExtensionSetupDialog';
import { openAgentCliDialog, openExtensionSetupDialog, useIntegrationDialogs } from '../agent/integrationDialogs';
import { useAgentCommands } from '../agent/useAgentCommands';
import { useExtensionClips } from '../agent/useExtensionClips';
import { SaveFailureNotice } from './saveFailureNotice';
import { useToast } from './toast';

/** The one root component: the themed frame that every other part is composed into. */
export function AppShell() {
  const rootRef = useRef<HTMLDivElement>(null);
  const theme = useBoardStore((s) => s.theme);
  const previewMode = useBoardStore((s) => s.previewMode);
  const boardIsEmpty = useBoardStore((s) => s.items.length === 0);
  const selectedIds = useBoardStore((s) => s.selectedIds);
  const gridSnap = useBoardStore((s) => s.gridSnap);
  const togglePreviewMode = useBoardStore((s) => s.togglePreviewMode);
  const { toast, showToast } = useToast();
  useAgentCommands(showToast);
  useExtensionClips(showToast);
  // Open state of the two integration dialogs; the top bar and the main menu
  // open them through openAgentCliDialog and openExtensionSetupDialog.
  const agentCliOpen = useIntegrationDialogs((s) => s.agentCliOpen);
  const extensionSetupOpen = useIntegrationDialogs((s) => s.extensionSetupOpen);
  const isLight = theme === 'light';
  const { isSpacePressed } = useCanvasInput(rootRef);
  // Frame state the shortcuts set; the panels and the dialog read it.
  const [activePanel, setActivePanel] = useState<SidePanel | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  const { handleFiles, onDrop } = useDropAndPaste({ showToast });
  /** Opens the hidden picture picker (the dock's image button and the I key). */
  const openImagePicker = useCallback(() => fileRef.current?.click(), []);
  const pointer = useBoardPointer({ isSpacePressed, previewMode, toBoard: screenToBoard, showToast });
  const actions = useBoardStore.getState();
  useKeyboardShortcuts({ ...actions, setActivePanel, setExportOpen, addMindMapNode: pointer.addMindMapNode, addSticky: pointer.addSticky, fileRef });
  const togglePanel = (panel: SidePanel) => () => setActivePanel((current) => (current === panel ? null : panel));
  const closePanel = () => setActivePanel(null);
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
      onDrop={onDrop}
      data-testid="app-shell"
      data-active-panel={activePanel ?? undefined}
      data-export-open={exportOpen || undefined}
    >
      <DotGrid />
      <TopBar
        theme={theme}
        previewMode={previewMode}
        selectedIds={selectedIds}
        toggleTheme={actions.toggleTheme}
        togglePreviewMode={togglePreviewMode}
        select={actions.select}
        deleteSelected={actions.deleteSelected}
        clearAll={actions.clearAll}
        setExportOpen={setExportOpen}
        setActivePanel={setActivePanel}
        showToast={showToast}
        onOpenAgentCli={openAgentCliDialog}
        onOpenExtension={openExtensionSetupDialog}
      />
      {world}
      <DrawingLayer isSpacePressed={isSpacePressed} />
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
      {!previewMode && (
        <>
          <QueuePanel
            isOpen={activePanel === 'queue'}
            isLight={isLight}
            onClose={() => setActivePanel(null)}
            onAddImageToBoard={pointer.addQueueImage}
            showToast={showToast}
          />
          {activePanel === 'layers' && <LayersPanel onClose={closePanel} />}
          <SettingsPanel
            isOpen={activePanel === 'settings'}
            isLight={isLight}
            gridSnap={gridSnap}
            selectedCount={selectedIds.length}
            onSetGridSnap={actions.setGridSnap}
            onDeleteSelected={actions.deleteSelected}
            onDuplicateSelected={actions.duplicateSelected}
            onClose={closePanel}
          />
        </>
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
      <input
        ref={fileRef}
        type="file"
        accept="image/*"
        multiple
        hidden
        data-testid="image-file-input"
        onChange={(e) => {
          const input = e.currentTarget;
          void handleFiles(Array.from(input.files ?? []));
          input.value = '';
        }}
      />
      {!previewMode && <RemoteNoticeBar theme={theme} />}
      <TextToolbarFrame />
      {!previewMode && (
        <Dock
          onOpenQueue={togglePanel('queue')}
          onOpenLayers={togglePanel('layers')}
          onSticky={pointer.addSticky}
          onMindMap={pointer.addMindMapNode}
          onImage={openImagePicker}
          onUndo={actions.undo}
          onRedo={actions.redo}
        />
      )}
      <ExportDialog isOpen={exportOpen} onClose={() => setExportOpen(false)} showToast={showToast} />
      <AgentCliDialog
        isOpen={agentCliOpen}
        theme={theme}
        onClose={() => useIntegrationDialogs.setState({ agentCliOpen: false })}
        showToast={showToast}
      />
      <ExtensionSetupDialog
        isOpen={extensionSetupOpen}
        theme={theme}
        onClose={() => useIntegrationDialogs.setState({ extensionSetupOpen: false })}
        showToast={showToast}
      />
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
