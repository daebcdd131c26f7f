// Text items: a rounded box in the highlight colour holding rich text.
import { useLayoutEffect, useMemo, useRef, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { EditableText, hasArabicScript } from '../../text';
import { cssFontFamily } from '../../text/fontList';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { useBoardStore } from '../store';
import type { BoardItem } from '../types';
import { TEXT_LAYOUT_INPUTS, forgetTextMeasure, measuredText, noteDrawnTextHeight, noteTextMeasure, onTextRemeasure } from './culling';
import { hasLiveBox, useLiveRoot } from './liveBox';
import { ACCENT, baseItemStyle, isEditingItemText, isPassiveTool, textBodyCursor, useContentRecord, type ItemRenderProps } from './itemStyle';

export const DEFAULT_FONT_SIZE = 24;
const DEFAULT_TEXT_COLOR = '#09090b';
export const TEXT_MIN_HEIGHT = 60;
/** The text's least width, and the box's padding on either side of it. */
const TEXT_MIN_WIDTH = 120;
const SIDE_PADDING = 16;
/** A narrower box is overrun by its text on both sides (the text is centred in it). */
export const TEXT_FITS_WIDTH = TEXT_MIN_WIDTH + 2 * SIDE_PADDING;

const SHADOW_LIGHT = '0 10px 26px -4px rgba(178, 137, 239, 0.52), 0 4px 12px rgba(0, 0, 0, 0.16)';
const SHADOW_DARK = '0 10px 28px -4px rgba(178, 137, 239, 0.55), 0 4px 14px rgba(0, 0, 0, 0.42)';

/**
 * Notes what the page drew of the text box `el` from `record`, from the
 * observer's report, where the page is laid out and reading it costs no
 * layout: the height of its box, and whether its text stays inside it
 * sideways. A long word runs out of the text's end side, which its scroll
 * width holds for either direction; a part written in another direction
 * than the whole could run out of the other side unseen, so such markup
 * proves nothing.
 */
function measureDrawnText(record: BoardItem, el: HTMLElement, entry: ResizeObserverEntry | undefined): void {
  // A gesture writes onto the element a box its record does not have yet:
  // measured again once it is drawn from its record.
  if (hasLiveBox(record.id)) return;
  const border = entry?.borderBoxSize?.[0];
  const inner = el.firstElementChild;
  if (border === undefined || !(inner instanceof HTMLElement)) {
    forgetTextMeasure(record.id);
    return;
  }
  const inside = inner.scrollWidth <= inner.clientWidth && inner.querySelector('[dir]') === null;
  noteTextMeasure(record, border.blockSize, inside);
}

export function TextItem({ item, tool, theme, editingTextId, onBeginDrag, updateTextItem }: ItemRenderProps) {
  const editing = isEditingItemText(item, editingTextId, tool);
  const rtl = hasArabicScript(item.text ?? '') || hasArabicScript(item.html ?? '');
  const align = item.align ?? (rtl ? 'center' : undefined);
  const box = item.highlight || ACCENT;
  const rootRef = useRef<HTMLDivElement>(null);
  const liveRef = useLiveRoot(item.id, rootRef);

  // The record the element shows, once React has put it in the page.
  const drawnRef = useRef(item);
  useLayoutEffect(() => {
    drawnRef.current = item;
  });
  // Once edited, the element holds what the editor made (pasted markup not
  // yet cleaned among it), which the record drawn afresh may lay out
  // otherwise: what it measures then proves nothing of that record.
  const editedRef = useRef(false);
  useLayoutEffect(() => {
    if (editing) editedRef.current = true;
  }, [editing]);
  const observerRef = useRef<ResizeObserver | null>(null);

  // The view keeps the box in the page by the height it is drawn at, and
  // the layer leaves it out under an equal box by what it measured here.
  useLayoutEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    // The observer reports the first size too, once the page is laid out
    // anyway; reading it here would lay the page out for every text box that
    // comes into view.
    if (typeof ResizeObserver === 'undefined') {
      noteDrawnTextHeight(item.id, el.offsetHeight);
      return;
    }
    const observer = new ResizeObserver((entries) => {
      noteDrawnTextHeight(item.id, el.offsetHeight);
      if (!editedRef.current) measureDrawnText(drawnRef.current, el, entries[entries.length - 1]);
    });
    observer.observe(el);
    observerRef.current = observer;
    const stopRemeasure = onTextRemeasure(() => {
      observer.unobserve(el);
      observer.observe(el);
    });
    return () => {
      stopRemeasure();
      observer.disconnect();
      observerRef.current = null;
    };
  }, [item.id]);

  // A new text, font or width may leave the box's size as it was, and the
  // observer reports only changes of size: observed anew, it reports the box
  // at once, so the measurement follows the record.
  const laidOut = useRef(false);
  useLayoutEffect(() => {
    const el = rootRef.current;
    const observer = observerRef.current;
    const first = !laidOut.current;
    laidOut.current = true;
    if (first || el === null || observer === null || measuredText(item) !== undefined) return;
    observer.unobserve(el);
    observer.observe(el);
  }, TEXT_LAYOUT_INPUTS.map((key) => item[key]));

  const rootStyle: CSSProperties = {
    ...baseItemStyle(item, tool),
    height: 'auto',
    minHeight: item.h || TEXT_MIN_HEIGHT,
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: `10px ${SIDE_PADDING}px`,
    background: box,
    borderRadius: 12,
    boxSizing: 'border-box',
    boxShadow: theme === 'light' ? SHADOW_LIGHT : SHADOW_DARK,
    cursor: textBodyCursor(item, tool, editing),
  };

  const onMouseDown = (e: ReactMouseEvent) => {
    if (!editing) onBeginDrag(e, item);
  };
  const onDoubleClick = (e: ReactMouseEvent) => {
    if (item.locked || isPassiveTool(tool)) return;
    e.stopPropagation();
    const store = useBoardStore.getState();
    store.select([item.id]);
    store.setEditingTextId(item.id);
  };
  // The text is drawn again only when something it shows changes, not when
  // the box is moved or turned.
  const content = useContentRecord(item);
  const text = useMemo(() => {
    const decorations = [content.underline ? 'underline' : '', content.strike ? 'line-through' : ''].filter(Boolean).join(' ');
    const textStyle: CSSProperties = {
      outline: 'none',
      whiteSpace: 'pre-wrap',
      fontSize: content.fontSize || DEFAULT_FONT_SIZE,
      fontFamily: content.fontFamily ? cssFontFamily(content.fontFamily) : undefined,
      fontWeight: content.bold ? 700 : undefined,
      fontStyle: content.italic ? 'italic' : undefined,
      textDecoration: decorations || undefined,
      textAlign: align,
      lineHeight: rtl ? 1.55 : 1.35,
      color: content.color || DEFAULT_TEXT_COLOR,
      background: box,
      borderRadius: 6,
      minWidth: TEXT_MIN_WIDTH,
      width: '100%',
      userSelect: editing ? 'text' : 'none',
      WebkitUserSelect: editing ? 'text' : 'none',
      cursor: editing ? toolCursors.text : toolCursors.grab,
    };

    const commit = (text: string, html: string) => {
      updateTextItem(content.id, text, html);
      const store = useBoardStore.getState();
      if (store.editingTextId === content.id) store.setEditingTextId(null);
    };

    return (
      <EditableText
        value={content.text ?? ''}
        html={content.html}
        dir={rtl ? 'rtl' : 'auto'}
        enableListShortcuts
        editable={editing}
        autoFocus={editing}
        dataItemId={content.id}
        className={align === 'center' ? 'board-text text-centered-box' : 'board-text'}
        style={textStyle}
        onInput={(text, html) => updateTextItem(content.id, text, html)}
        onCommit={commit}
      />
    );
  }, [content, editing, rtl, align, box, updateTextItem]);

  return (
    <div ref={liveRef} className="board-item" data-layer-type="text" {...styleWithNamedCursor(rootStyle)} onMouseDown={onMouseDown} onDoubleClick={onDoubleClick}>
      {text}
    </div>
  );
}
