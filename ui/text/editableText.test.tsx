import { fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { getCaretOffset, setCaretOffset } from './caret';
import { EditableText, type EditableTextProps } from './editableText';

function editorIn(container: HTMLElement): HTMLDivElement {
  const el = container.querySelector<HTMLDivElement>('[data-item-id]');
  if (!el) throw new Error('no editable text rendered');
  // The test document does not make editable elements focusable by themselves.
  el.tabIndex = -1;
  return el;
}

/** An item that keeps what the editor reports, as the store does. */
function StoredItem(props: Partial<EditableTextProps> & { initialHtml: string; onStored?: (html: string) => void }) {
  const { initialHtml, onStored, ...rest } = props;
  const [html, setHtml] = useState(initialHtml);
  return (
    <EditableText
      {...rest}
      dataItemId="el-1"
      editable
      html={html}
      onInput={(_text, next) => {
        setHtml(next);
        onStored?.(next);
      }}
    />
  );
}

describe('editableText content', () => {
  it('shows only cleaned rich text and sets list directions', () => {
    const { container } = render(
      <EditableText dataItemId="el-1" html={'<ul><li onclick="x">مرحبا</li></ul><img src=x onerror="alert(1)"><script>alert(2)</script>'} />,
    );
    const el = editorIn(container);
    expect(el.innerHTML).toBe('<ul dir="rtl"><li dir="rtl">مرحبا</li></ul>');
  });

  it('writes its attributes and is editable only while asked', () => {
    const { container, rerender } = render(
      <EditableText dataItemId="el-9" value="hi" placeholder="Type here" dir="rtl" className="board-text" />,
    );
    const el = editorIn(container);
    expect(el.getAttribute('data-placeholder')).toBe('Type here');
    expect(el.getAttribute('aria-label')).toBe('Type here');
    expect(el.getAttribute('dir')).toBe('rtl');
    expect(el.getAttribute('spellcheck')).toBe('false');
    expect(el.getAttribute('contenteditable')).toBe('false');
    expect(el.textContent).toBe('hi');
    rerender(<EditableText dataItemId="el-9" value="hi" editable />);
    expect(el.getAttribute('contenteditable')).toBe('true');
    expect(el.getAttribute('dir')).toBe('auto');
  });

  it('does not rebuild the content when the store hands back what was typed', () => {
    const stored = vi.fn();
    const { container } = render(<StoredItem initialHtml="<b>ab</b>" onStored={stored} />);
    const el = editorIn(container);
    const text = el.querySelector('b')!.firstChild as Text;
    text.appendData('c');
    fireEvent.input(el);
    expect(stored).toHaveBeenCalledWith('<b>abc</b>');
    // Same node: the browser's caret inside it was not disturbed.
    expect(el.querySelector('b')!.firstChild).toBe(text);
  });

  it('keeps the caret offset when the content is replaced from outside while focused', () => {
    const { container, rerender } = render(<EditableText dataItemId="el-1" editable html="<b>hello</b> world" />);
    const el = editorIn(container);
    el.focus();
    setCaretOffset(el, 7);
    rerender(<EditableText dataItemId="el-1" editable html="<i>hello</i> world!" />);
    expect(el.innerHTML).toBe('<i>hello</i> world!');
    expect(getCaretOffset(el)).toBe(7);
  });

  it('updates plain text only when it differs', () => {
    const { container, rerender } = render(<EditableText dataItemId="el-1" value="one" editable />);
    const el = editorIn(container);
    const node = el.firstChild;
    rerender(<EditableText dataItemId="el-1" value="one" editable />);
    expect(el.firstChild).toBe(node);
    rerender(<EditableText dataItemId="el-1" value={'two\nthree'} editable />);
    expect(el.textContent).toBe('two\nthree');
    // Plain mode never interprets markup.
    rerender(<EditableText dataItemId="el-1" value="<b>x</b>" editable />);
    expect(el.innerHTML).toBe('&lt;b&gt;x&lt;/b&gt;');
  });
});

describe('editableText events', () => {
  it('reports input and commit with text and markup, and Escape commits', () => {
    const onInput = vi.fn();
    const onCommit = vi.fn();
    const parentKey = vi.fn();
    const { container } = render(
      <div onKeyDown={parentKey}>
        <EditableText dataItemId="el-1" editable html="" onInput={onInput} onCommit={onCommit} />
      </div>,
    );
    const el = editorIn(container);
    el.focus();
    el.innerHTML = '<ul><li>Hello</li></ul>';
    fireEvent.input(el);
    expect(onInput).toHaveBeenLastCalledWith('Hello', '<ul dir="ltr"><li dir="ltr">Hello</li></ul>');
    const escape = fireEvent.keyDown(el, { key: 'Escape' });
    expect(escape).toBe(false); // default prevented
    expect(parentKey).not.toHaveBeenCalled();
    expect(document.activeElement).not.toBe(el);
    expect(onCommit).toHaveBeenCalledWith('Hello', '<ul dir="ltr"><li dir="ltr">Hello</li></ul>');
  });

  it('after a commit, the same markup from the store is written again', () => {
    const onCommit = vi.fn();
    const { container, rerender } = render(<EditableText dataItemId="el-1" editable html="a" onCommit={onCommit} onInput={() => {}} />);
    const el = editorIn(container);
    el.textContent = 'ab';
    fireEvent.input(el);
    fireEvent.blur(el);
    // A later outside change back to the reported markup must show, not be mistaken for an echo.
    el.textContent = 'stale';
    rerender(<EditableText dataItemId="el-1" editable html="ab" onCommit={onCommit} onInput={() => {}} />);
    expect(el.innerHTML).toBe('ab');
  });

  it('takes a main-button press on an editable text and keeps it from the board', () => {
    const board = vi.fn();
    const onMouseDown = vi.fn();
    const { container, rerender } = render(
      <div onMouseDown={board}>
        <EditableText dataItemId="el-1" editable value="abc" onMouseDown={onMouseDown} />
      </div>,
    );
    const el = editorIn(container);
    expect(fireEvent.mouseDown(el, { button: 0 })).toBe(false);
    expect(onMouseDown).toHaveBeenCalledTimes(1);
    expect(board).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(el);
    // Focused already: the browser places the caret itself.
    expect(fireEvent.mouseDown(el, { button: 0 })).toBe(true);
    expect(onMouseDown).toHaveBeenCalledTimes(1);
    expect(board).not.toHaveBeenCalled();
    // Another button, or a text that is not editable, lets the press through.
    fireEvent.mouseDown(el, { button: 2 });
    expect(board).toHaveBeenCalledTimes(1);
    rerender(
      <div onMouseDown={board}>
        <EditableText dataItemId="el-1" value="abc" onMouseDown={onMouseDown} />
      </div>,
    );
    fireEvent.mouseDown(el, { button: 0 });
    expect(board).toHaveBeenCalledTimes(2);
  });

  it('stops a double click only when editable or handled', () => {
    const board = vi.fn();
    const onDoubleClick = vi.fn();
    const view = (props: Partial<EditableTextProps>) => (
      <div onDoubleClick={board}>
        <EditableText dataItemId="el-1" value="x" {...props} />
      </div>
    );
    const { container, rerender } = render(view({}));
    const el = editorIn(container);
    fireEvent.doubleClick(el);
    expect(board).toHaveBeenCalledTimes(1);
    rerender(view({ onDoubleClick }));
    fireEvent.doubleClick(el);
    expect(onDoubleClick).toHaveBeenCalledTimes(1);
    rerender(view({ editable: true }));
    fireEvent.doubleClick(el);
    expect(board).toHaveBeenCalledTimes(1);
  });

  it('turns "1)" and Space into a numbered list only with list shortcuts on', () => {
    const onInput = vi.fn();
    const view = (enableListShortcuts: boolean) => (
      <EditableText dataItemId="el-1" editable html="" enableListShortcuts={enableListShortcuts} onInput={onInput} />
    );
    const { container, rerender } = render(view(false));
    const el = editorIn(container);
    el.textContent = '1)';
    const caretAfterMarker = () => {
      const range = document.createRange();
      range.setStart(el.firstChild!, 2);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
    };
    caretAfterMarker();
    expect(fireEvent.keyDown(el, { key: ' ' })).toBe(true);
    expect(el.innerHTML).toBe('1)');
    expect(onInput).not.toHaveBeenCalled();

    rerender(view(true));
    caretAfterMarker();
    expect(fireEvent.keyDown(el, { key: ' ', ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(el, { key: ' ' })).toBe(false);
    expect(el.innerHTML).toBe('<ol dir="auto"><li dir="auto"><br></li></ol>');
    expect(onInput).toHaveBeenCalledWith('', '<ol dir="auto"><li dir="auto"><br></li></ol>');
  });
});
