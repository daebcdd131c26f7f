// Text and outlines drawn onto the export canvas.

/** A closed rounded rectangle of four arcs, starting at (x + r, y). */
export function roundedRectPath(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

type Measure = Pick<CanvasRenderingContext2D, 'measureText'>;

/**
 * The text broken into lines that fit maxWidth. Typed line breaks (and the
 * lines of a converted list) start a new line; within a line words are
 * split at white space and added while the line fits (a first word always
 * fits).
 */
export function wrapLines(ctx: Measure, text: string, maxWidth: number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split('\n')) {
    const words = paragraph.split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) {
      lines.push('');
      continue;
    }
    let line = words[0];
    for (const word of words.slice(1)) {
      const candidate = `${line} ${word}`;
      if (ctx.measureText(candidate).width <= maxWidth) line = candidate;
      else {
        lines.push(line);
        line = word;
      }
    }
    lines.push(line);
  }
  return lines;
}

type Draw = Measure & Pick<CanvasRenderingContext2D, 'fillText'>;

/** Draws the wrapped text from baseline y down, lineHeight apart; answers the lines. */
export function wrapTextLines(ctx: Draw, text: string, x: number, y: number, maxWidth: number, lineHeight: number): string[] {
  const lines = wrapLines(ctx, text, maxWidth);
  lines.forEach((line, i) => ctx.fillText(line, x, y + i * lineHeight));
  return lines;
}

/** Draws the wrapped text centred on (cx, cy), each line centred on cx. */
export function wrapTextCentered(
  ctx: Draw & Pick<CanvasRenderingContext2D, 'textAlign'>,
  text: string,
  cx: number,
  cy: number,
  maxWidth: number,
  lineHeight: number,
): string[] {
  const lines = wrapLines(ctx, text, maxWidth);
  const first = cy - (lines.length * lineHeight) / 2 + lineHeight / 2;
  const align = ctx.textAlign;
  ctx.textAlign = 'center';
  lines.forEach((line, i) => ctx.fillText(line, cx, first + i * lineHeight));
  ctx.textAlign = align;
  return lines;
}

function listItemText(html: string): string {
  return html.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ');
}

/**
 * The text an exported text item shows: when its rich text holds a list,
 * the list items as "• " lines (any bulleted list) or "1. ", "2. " lines
 * (numbered only), else its plain text.
 */
export function exportTextContent(text: string | undefined, html: string | undefined): string {
  const plain = text ?? '';
  if (!html) return plain;
  const bulleted = /<ul\b/i.test(html);
  if (!bulleted && !/<ol\b/i.test(html)) return plain;
  const items = [...html.matchAll(/<li\b[^>]*>([\s\S]*?)<\/li>/gi)].map((m) => listItemText(m[1]));
  return items.map((item, i) => `${bulleted ? '• ' : `${i + 1}. `}${item}`).join('\n');
}
