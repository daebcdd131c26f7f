// The label pill at a connection's midpoint: the label (or the word
// "label"), the in-place editor and the delete button.
import { useEffect, useLayoutEffect, useRef, type CSSProperties, type MouseEvent } from 'react';
import { SvgIcon } from './icons';
import { useBoardStore } from './store';

export const LABEL_BOX_W = 140;
export const LABEL_BOX_H = 32;
export const LABEL_PLACEHOLDER = 'label';

const boxStyle: CSSProperties = { pointerEvents: 'auto', userSelect: 'none', overflow: 'visible' };

const pillBase = 'flex items-center gap-1.5 whitespace-nowrap rounded-full border px-2.5 py-1 text-[11px] font-medium leading-normal transition-colors';
/** The blur behind the pill and its shadow, left out of the plain pill. */
const pillDepth = 'shadow-lg backdrop-blur-md';
const pillSelected = 'border-[#b289ef] bg-[#181824] text-white shadow-[#b289ef]/20';
const pillIdle = 'border-white/10 bg-[#121218]/90 text-white/90 hover:border-white/30';

export interface ConnectionLabelProps {
  id: string;
  label: string;
  midX: number;
  midY: number;
  selected: boolean;
  hovered: boolean;
  editing: boolean;
  /** Drawn without depth (the board is seen from far away). */
  plain?: boolean;
  onStartEdit: (id: string) => void;
  onEndEdit: (id: string) => void;
}

function stop(e: MouseEvent) {
  e.stopPropagation();
}

export function ConnectionLabel({
  id,
  label,
  midX,
  midY,
  selected,
  hovered,
  editing,
  plain = false,
  onStartEdit,
  onEndEdit,
}: ConnectionLabelProps) {
  return (
    <foreignObject
      x={midX - LABEL_BOX_W / 2}
      y={midY - LABEL_BOX_H / 2}
      width={LABEL_BOX_W}
      height={LABEL_BOX_H}
      style={boxStyle}
    >
      <div className="flex h-full w-full items-center justify-center">
        <div
          className={`${pillBase} ${plain ? '' : pillDepth} ${selected ? pillSelected : pillIdle}`}
          data-connection-label={id}
          onClick={(e) => {
            e.stopPropagation();
            useBoardStore.getState().selectConnection(id);
          }}
        >
          {editing ? (
            <LabelInput id={id} initial={label} onEnd={onEndEdit} />
          ) : (
            <span
              className="max-w-[80px] cursor-pointer truncate"
              title="Click to edit label"
              onClick={(e) => {
                e.stopPropagation();
                onStartEdit(id);
              }}
            >
              {label === '' ? LABEL_PLACEHOLDER : label}
            </span>
          )}
          {(selected || hovered) && (
            <button
              type="button"
              className="ml-0.5 flex size-3.5 shrink-0 cursor-pointer items-center justify-center rounded-full text-red-300 opacity-75 transition hover:bg-red-500/20 hover:opacity-100"
              title="Delete connection"
              aria-label="Delete connection"
              onClick={(e) => {
                e.stopPropagation();
                useBoardStore.getState().removeConnection(id);
              }}
            >
              <SvgIcon name="close" size={10} strokeWidth={2.4} className="size-[10px]!" />
            </button>
          )}
        </div>
      </div>
    </foreignObject>
  );
}

function LabelInput({ id, initial, onEnd }: { id: string; initial: string; onEnd: (id: string) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  // Enter, Escape and blur can follow one another (Enter ends editing, the
  // input goes, and some engines then report a blur): the first one decides.
  const finished = useRef(false);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (save) useBoardStore.getState().updateConnectionLabel(id, (ref.current?.value ?? '').trim());
    onEnd(id);
  };

  useLayoutEffect(() => {
    const input = ref.current;
    if (!input) return;
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  }, []);

  // The board cancels the default of presses on its background, which keeps
  // the focus where it is; a press anywhere else must still end the edit.
  useEffect(() => {
    const onPress = (e: Event) => {
      const input = ref.current;
      if (input && e.target instanceof Node && !input.contains(e.target)) input.blur();
    };
    window.addEventListener('mousedown', onPress, true);
    return () => window.removeEventListener('mousedown', onPress, true);
  }, []);

  return (
    <input
      ref={ref}
      defaultValue={initial}
      className="w-16 select-text border-none bg-transparent p-0 text-center text-[11px] text-white outline-none"
      onMouseDown={stop}
      onClick={stop}
      onBlur={() => finish(true)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          finish(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          finish(false);
        }
      }}
    />
  );
}
