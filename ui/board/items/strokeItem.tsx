// Freehand strokes: an outline that takes the pointer only along its path.
import { VectorItem } from './vectorItem';
import type { ItemRenderProps } from './itemStyle';

export function StrokeItem(props: ItemRenderProps) {
  return <VectorItem {...props} />;
}
