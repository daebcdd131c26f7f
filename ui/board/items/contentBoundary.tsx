// One piece of board content whose drawing fails takes down only itself.
//
// The input guard keeps members of the wrong type out of the store, but a
// renderer can still fail on content nobody foresaw. Caught at the frame, such
// a failure comes back after every "Resume Canvas" and every start, since the
// content is reloaded with the board. Caught here, the rest of the board keeps
// working, the content stays in the store and the file unchanged, and the
// piece is drawn again as soon as its record changes (an edit, an undo).

import { Component, type ReactNode } from 'react';
import type { BoardItem } from '../types';

interface Props {
  /** The record being drawn; a new record is tried again. */
  content: object;
  /** What stands in for the content while it cannot be drawn. */
  fallback: ReactNode;
  /** Names the content in the console. */
  label: string;
  children: ReactNode;
}

interface State {
  failed: boolean;
  /** The record the state belongs to. */
  content: object;
}

export class ContentBoundary extends Component<Props, State> {
  state: State = { failed: false, content: this.props.content };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.content === state.content ? null : { failed: false, content: props.content };
  }

  componentDidCatch(error: unknown): void {
    console.error(`[Nuvra] Could not draw ${this.props.label}; it is kept unchanged:`, error);
  }

  render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** Stands in for an item that cannot be drawn: its box, so it can still be seen, picked and deleted. */
export function UndrawableItem({ item }: { item: BoardItem }) {
  return (
    <div
      className="board-item item-undrawable"
      data-item-id={item.id}
      title="This item could not be drawn"
      style={{
        position: 'absolute',
        left: item.x,
        top: item.y,
        width: item.w,
        height: item.h,
        transform: item.rotation ? `rotate(${item.rotation}deg)` : undefined,
        border: '2px dashed #b289ef',
        borderRadius: 12,
        opacity: 0.6,
      }}
    />
  );
}
