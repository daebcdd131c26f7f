import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { initialBoardState, useBoardStore, type BoardState } from '../board/store';
import { initialWith } from '../board/storeTestKit';
import type { BoardItem } from '../board/types';
import { resetFontListCache } from './fontList';
import { TextToolbar, TextToolbarFrame } from './textToolbar';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

const text = (extra: Partial<BoardItem> = {}): BoardItem => ({
  id: 't', kind: 'text', x: 100, y: 300, w: 240, h: 60, text: 'one\ntwo', ...extra,
});
const item = () => useBoardStore.getState().items[0];
const byTitle = (title: string) => screen.getByTitle(title);

beforeEach(() => {
  window.localStorage.clear();
  resetFontListCache();
});

describe('text toolbar', () => {
  it('shows only for one selected text item with the select tool, outside presentation', () => {
    const cases: [Partial<BoardState>, BoardItem, boolean][] = [
      [{ selectedIds: ['t'], tool: 'select' }, text(), true],
      [{ selectedIds: ['t'], tool: 'hand' }, text(), false],
      [{ selectedIds: ['t'], tool: 'select', previewMode: true }, text(), false],
      [{ selectedIds: ['t', 'u'], tool: 'select' }, text(), false],
      [{ selectedIds: ['t'], tool: 'select' }, text({ kind: 'sticky' }), false],
    ];
    for (const [state, it, shown] of cases) {
      seed([it, text({ id: 'u' })], state);
      const { unmount } = render(<TextToolbarFrame />);
      expect(screen.queryByTestId('text-toolbar') !== null).toBe(shown);
      unmount();
    }
  });

  it('applies a typed size on Enter or when the field loses focus, clamped', () => {
    seed([text({ fontSize: 12 })]);
    render(<TextToolbar itemId="t" theme="dark" />);
    const field = screen.getByLabelText('Font size') as HTMLInputElement;
    // Typed key by key: "2", then "24".
    fireEvent.change(field, { target: { value: '2' } });
    fireEvent.change(field, { target: { value: `${field.value}4` } });
    expect(item().fontSize).toBe(12);
    expect(field.value).toBe('24');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(item().fontSize).toBe(24);
    fireEvent.change(field, { target: { value: '500' } });
    fireEvent.blur(field);
    expect(item().fontSize).toBe(200);
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(item().fontSize).toBe(8);
    expect(field.value).toBe('8');
  });

  it.each([
    [9, 'Decrease size', 8],
    [8, 'Decrease size', 8],
    [199, 'Increase size', 200],
    [undefined, 'Increase size', 26],
  ])('size %s and %s gives %i', (size, title, want) => {
    seed([text({ fontSize: size })]);
    render(<TextToolbar itemId="t" theme="dark" />);
    fireEvent.click(byTitle(title));
    expect(item().fontSize).toBe(want);
  });

  it('makes each change one undo step, also on a locked item', () => {
    seed([text({ locked: true })]);
    render(<TextToolbar itemId="t" theme="light" />);
    fireEvent.click(byTitle('Font style'));
    fireEvent.click(byTitle('Bold'));
    fireEvent.click(byTitle('Italic'));
    expect(byTitle('Bold')).toBeTruthy(); // the style popover stays open
    fireEvent.click(byTitle('Text color'));
    fireEvent.click(byTitle('#ef4444'));
    expect(screen.queryByTitle('#ef4444')).toBeNull();
    fireEvent.click(byTitle('Highlight text'));
    fireEvent.click(byTitle('#FFF7AE'));
    expect(item()).toMatchObject({ bold: true, italic: true, color: '#ef4444', highlight: '#FFF7AE', locked: true });
    fireEvent.click(byTitle('Highlight text'));
    fireEvent.click(byTitle('No color'));
    expect('highlight' in item() && item().highlight !== undefined).toBe(false);
    expect(useBoardStore.getState().past).toHaveLength(5);
    act(() => useBoardStore.getState().undo());
    expect(item().highlight).toBe('#FFF7AE');
  });

  it('toggles lists from the list popover and links from the link popover', () => {
    seed([text()]);
    render(<TextToolbar itemId="t" theme="dark" />);
    fireEvent.click(byTitle('Add list'));
    fireEvent.click(byTitle('Numbered list'));
    expect(item().html).toBe('<ol dir="auto"><li dir="ltr">one</li><li dir="ltr">two</li></ol>');
    expect(screen.queryByTitle('Numbered list')).toBeNull();

    fireEvent.click(byTitle('Insert link'));
    const field = screen.getByPlaceholderText('Paste a link');
    fireEvent.change(field, { target: { value: 'javascript:alert(1)' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(item().html).not.toContain('<a');
    expect(screen.getByPlaceholderText('Paste a link')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'example.com/docs' } });
    fireEvent.click(screen.getByText('Apply'));
    expect(item().html).toMatch(/^<a href="https:\/\/example\.com\/docs" target="_blank" rel="noopener noreferrer"><ol/);
    expect(item().text).toBe('one\ntwo');
    expect(screen.queryByPlaceholderText('Paste a link')).toBeNull();
  });

  it('lists the built-in fonts without the desktop host, searches them and sets the family', async () => {
    seed([text()]);
    render(<TextToolbar itemId="t" theme="dark" />);
    fireEvent.click(byTitle('Font family'));
    await screen.findByText(/^Showing common fonts\./);
    fireEvent.change(screen.getByPlaceholderText('Search fonts...'), { target: { value: 'GEORG' } });
    const options = screen.getAllByRole('button').filter((b) => b.closest('.font-list'));
    expect(options.map((b) => b.textContent)).toEqual(['Default', 'Georgia']);
    fireEvent.click(screen.getByText('Georgia'));
    expect(item().fontFamily).toBe('Georgia');
    expect(screen.queryByPlaceholderText('Search fonts...')).toBeNull();
    expect(byTitle('Font family').textContent).toBe('Georgia');
  });

  it('closes its popover on a press outside the toolbar', () => {
    seed([text()]);
    render(<TextToolbar itemId="t" theme="dark" />);
    fireEvent.click(byTitle('Alignment'));
    fireEvent.click(byTitle('Align right'));
    expect(item().align).toBe('right');
    fireEvent.mouseDown(document.body);
    expect(screen.queryByTitle('Align right')).toBeNull();
  });
});
