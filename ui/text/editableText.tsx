// editableText: the one in-place text editor that every item kind uses for
// its text. React renders the element but never its content: the content is
// written imperatively, so typing never fights a re-render and the caret
// stays where the user left it when the store sends the text back.
import {
  useLayoutEffect,
  useRef,
  type CSSProperties,
  type FocusEvent as ReactFocusEvent,
  type FormEvent as ReactFormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { styleWithNamedCursor } from '../board/cursors';
import { focusWithCaret, getCaretOffset, setCaretOffset } from './caret';
import { applyListDirections, type TextDirection } from './direction';
import { applyListShortcut, isListShortcutKey } from './listShortcuts';
import { sanitizeHtml } from './sanitize';

export interface EditableTextProps {
  /** Plain text; used when `html` is not given. */
  value?: string;
  /** Rich text; when given the component works in rich mode. */
  html?: string;
  editable?: boolean;
  dir?: TextDirection;
  enableListShortcuts?: boolean;
  className?: string;
  style?: CSSProperties;
  /** Written to the attribute "data-item-id". */
  dataItemId?: string;
  /** Written to "data-placeholder" and "aria-label". */
  placeholder?: string;
  autoFocus?: boolean;
  onInput?: (text: string, html: string) => void;
  onCommit?: (text: string, html: string) => void;
  onMouseDown?: (event: ReactMouseEvent<HTMLDivElement>) => void;
  onDoubleClick?: (event: ReactMouseEvent<HTMLDivElement>) => void;
}

/** The text as the user sees it (line breaks for blocks); the raw text where layout is unknown. */
export function renderedText(el: HTMLElement): string {
  return typeof el.innerText === 'string' ? el.innerText : (el.textContent ?? '');
}

function isFocused(el: HTMLElement): boolean {
  return el.ownerDocument.activeElement === el;
}

export function EditableText({
  value = '',
  html,
  editable = false,
  dir = 'auto',
  enableListShortcuts = false,
  className,
  style,
  dataItemId,
  placeholder,
  autoFocus = false,
  onInput,
  onCommit,
  onMouseDown,
  onDoubleClick,
}: EditableTextProps) {
  const ref = useRef<HTMLDivElement>(null);
  // The markup this component last reported through onInput: when the store
  // hands it back, the element already shows it.
  const lastReportedHtml = useRef<string | null>(null);
  const rich = html !== undefined;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (rich) {
      const clean = sanitizeHtml(html ?? '');
      if (clean === lastReportedHtml.current || clean === el.innerHTML) return;
      const caret = isFocused(el) ? getCaretOffset(el) : null;
      el.innerHTML = clean;
      applyListDirections(el);
      if (caret !== null) setCaretOffset(el, caret);
      return;
    }
    // The raw text first: reading the rendered text lays the page out, which
    // costs a whole layout for every item that comes into view.
    if (el.textContent === value) return;
    if (el.firstChild !== null && renderedText(el) === value) return;
    const caret = isFocused(el) ? getCaretOffset(el) : null;
    el.textContent = value;
    if (caret !== null) setCaretOffset(el, caret);
  }, [rich, html, value]);

  useLayoutEffect(() => {
    const el = ref.current;
    if (el && autoFocus && editable) focusWithCaret(el);
  }, [autoFocus, editable]);

  const report = (el: HTMLDivElement) => {
    lastReportedHtml.current = el.innerHTML;
    onInput?.(renderedText(el), el.innerHTML);
  };

  const handleMouseDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (e.button !== 0 || !editable) return;
    e.stopPropagation();
    if (isFocused(el)) return;
    e.preventDefault();
    onMouseDown?.(e);
    focusWithCaret(el, { x: e.clientX, y: e.clientY });
  };

  const handleDoubleClick = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (!editable && !onDoubleClick) return;
    e.stopPropagation();
    onDoubleClick?.(e);
  };

  const handleInput = (e: ReactFormEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    applyListDirections(el);
    report(el);
  };

  const handleBlur = (e: ReactFocusEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    applyListDirections(el);
    lastReportedHtml.current = null;
    onCommit?.(renderedText(el), el.innerHTML);
  };

  const handleKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      el.blur();
      return;
    }
    if (enableListShortcuts && isListShortcutKey(e) && applyListShortcut(el)) {
      e.preventDefault();
      report(el);
    }
  };

  return (
    <div
      ref={ref}
      dir={dir}
      className={className}
      {...(style ? styleWithNamedCursor(style) : undefined)}
      data-item-id={dataItemId}
      data-placeholder={placeholder}
      aria-label={placeholder}
      contentEditable={editable}
      suppressContentEditableWarning
      spellCheck={false}
      onMouseDown={handleMouseDown}
      onDoubleClick={handleDoubleClick}
      onInput={handleInput}
      onBlur={handleBlur}
      onKeyDown={handleKeyDown}
    />
  );
}

/** The component under its own name, for readers who search for it. */
export const editableText = EditableText;
export type { TextDirection };
