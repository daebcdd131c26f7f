// The interface's line icons: paths in a 24 x 24 box, stroked in the current
// text colour so they follow the theme and their container's colour. A dot
// is a zero-length segment that the round caps turn into a point.

export const iconPaths = {
  select: ['M5 3.5v15.5l4.3-4.2 3 6.7 2.6-1.2-3-6.6h6z'],
  hand: [
    'M8 13V6.5a1.5 1.5 0 0 1 3 0V12',
    'M11 11.5V4.5a1.5 1.5 0 0 1 3 0v7',
    'M14 11.5V6a1.5 1.5 0 0 1 3 0v6',
    'M17 12V9a1.5 1.5 0 0 1 3 0v5.5A7.5 7.5 0 0 1 12.5 22h-1a6 6 0 0 1-4.9-2.6L3.8 15a1.6 1.6 0 0 1 2.6-1.9L8 15',
  ],
  eraser: ['M7 21h13', 'M4.6 15.4a2 2 0 0 1 0-2.8l8-8a2 2 0 0 1 2.8 0l4 4a2 2 0 0 1 0 2.8L11 20H8.2z', 'M9.5 9.5l5 5'],
  pen: ['M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z', 'M14.5 5.5l3 3'],
  shapes: ['M3 3h9v9H3z', 'M21.5 17a4.5 4.5 0 1 1-9 0 4.5 4.5 0 0 1 9 0z'],
  sticky: ['M6 3h12a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z', 'M8.5 8h7', 'M8.5 12h5'],
  text: ['M5 7V4h14v3', 'M12 4v16', 'M9 20h6'],
  image: ['M4 4h16v16H4z', 'M11 9a1.5 1.5 0 1 1-3 0 1.5 1.5 0 0 1 3 0z', 'M20 15l-4.5-4.5L6 20'],
  board: ['M3 7h18', 'M3 17h18', 'M7 3v18', 'M17 3v18'],
  wave: ['M2 12c1.7-4 3.3-4 5 0s3.3 4 5 0 3.3-4 5 0 3.3 4 5 0'],
  ribbon: ['M2 9c1.7-4 3.3-4 5 0s3.3 4 5 0 3.3-4 5 0 3.3 4 5 0', 'M2 15c1.7-4 3.3-4 5 0s3.3 4 5 0 3.3-4 5 0 3.3 4 5 0'],
  plus: ['M12 5v14', 'M5 12h14'],
  close: ['M6 6l12 12', 'M18 6L6 18'],
  chevronRight: ['M9 6l6 6-6 6'],
  chevronDown: ['M6 9l6 6 6-6'],
  chevronUp: ['M6 15l6-6 6 6'],
  arrowUp: ['M12 19V5', 'M6 11l6-6 6 6'],
  arrowDown: ['M12 5v14', 'M6 13l6 6 6-6'],
  eye: ['M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z', 'M15 12a3 3 0 1 1-6 0 3 3 0 0 1 6 0z'],
  eyeOff: [
    'M3 3l18 18',
    'M10.6 5.1A10 10 0 0 1 12 5c6.5 0 10 7 10 7a17 17 0 0 1-2.6 3.5',
    'M6.6 6.6A16 16 0 0 0 2 12s3.5 7 10 7a9.7 9.7 0 0 0 5.4-1.6',
    'M9.9 9.9a3 3 0 0 0 4.2 4.2',
  ],
  rotate: ['M20 12a8 8 0 1 1-2.3-5.7', 'M20 4v5h-5'],
  check: ['M5 12.5l4.5 4.5L19 7'],
  queue: ['M4 6h16', 'M4 12h11', 'M4 18h7', 'M19 18h.01'],
  layers: ['M12 2.5l9 5-9 5-9-5z', 'M3 12.5l9 5 9-5', 'M3 17l9 5 9-5'],
  duplicate: ['M8 8h12v12H8z', 'M16 8V4H4v12h4'],
  settings: [
    'M15 12a3 3 0 1 1-6 0 3 3 0 0 1 6 0z',
    'M12 4v2.5M12 17.5V20M4 12h2.5M17.5 12H20M6.3 6.3l1.8 1.8M15.9 15.9l1.8 1.8M6.3 17.7l1.8-1.8M15.9 8.1l1.8-1.8',
  ],
  undo: ['M9 14L4 9l5-5', 'M4 9h10.5a5.5 5.5 0 0 1 0 11H11'],
  redo: ['M15 14l5-5-5-5', 'M20 9H9.5a5.5 5.5 0 0 0 0 11H13'],
  zoomIn: ['M12 6v12', 'M6 12h12'],
  zoomOut: ['M6 12h12'],
  share: ['M12 15V3.5', 'M7 8.5l5-5 5 5', 'M4 20.5h16'],
  export: ['M12 3.5V15', 'M7 10l5 5 5-5', 'M4 20.5h16'],
  play: ['M7 4.5v15l12-7.5z'],
  pause: ['M7 5h3.5v14H7z', 'M13.5 5H17v14h-3.5z'],
  timer: ['M20 14a8 8 0 1 1-16 0 8 8 0 0 1 16 0z', 'M12 14l3.5-3.5', 'M9.5 2.5h5', 'M12 2.5V6'],
  menu: ['M4 6h16', 'M4 12h16', 'M4 18h16'],
  sun: [
    'M16 12a4 4 0 1 1-8 0 4 4 0 0 1 8 0z',
    'M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4',
  ],
  moon: ['M20.5 14.5A8.5 8.5 0 1 1 9.5 3.5a7 7 0 0 0 11 11z'],
  center: ['M18 12a6 6 0 1 1-12 0 6 6 0 0 1 12 0z', 'M12 2v4M12 18v4M2 12h4M18 12h4'],
  penMarker: ['M14.5 3.5l6 6-9 9h-6v-6z', 'M5.5 18.5L3 21', 'M12 6l6 6'],
  penHighlighter: ['M15 3l6 6-8 8-6-6z', 'M7 11l-3 6 3 3 6-3', 'M4 17l3 3'],
  penFountain: ['M12 3c3 4 5 6.5 5 9a5 5 0 0 1-10 0c0-2.5 2-5 5-9z', 'M12 9v4', 'M12 17v3', 'M8 21h8'],
  penNeon: [
    'M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z',
    'M9.5 18.5h5',
    'M10.5 21h3',
  ],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v5M14 11v5'],
  shapeRect: ['M4 6h16v12H4z'],
  shapeCircle: ['M20 12a8 8 0 1 1-16 0 8 8 0 0 1 16 0z'],
  shapeOval: ['M21 12c0 3.3-4 6-9 6s-9-2.7-9-6 4-6 9-6 9 2.7 9 6z'],
  shapeLine: ['M5 19L19 5'],
  shapeArrow: ['M5 19L19 5', 'M10 5h9v9'],
  shapeHexagon: ['M7.5 4h9l4.5 8-4.5 8h-9L3 12z'],
  shapeDiamond: ['M12 3l9 9-9 9-9-9z'],
  shapeBubble: ['M5 4h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-8l-5 4v-4H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z'],
  shapePill: ['M8 7h8a5 5 0 0 1 0 10H8A5 5 0 0 1 8 7z'],
  alignLeft: ['M4 6h16', 'M4 10h10', 'M4 14h16', 'M4 18h10'],
  alignCenter: ['M4 6h16', 'M7 10h10', 'M4 14h16', 'M7 18h10'],
  alignRight: ['M4 6h16', 'M10 10h10', 'M4 14h16', 'M10 18h10'],
  listBullet: ['M9 6h11', 'M9 12h11', 'M9 18h11', 'M4.5 6h.01', 'M4.5 12h.01', 'M4.5 18h.01'],
  listNumber: ['M10 6h10', 'M10 12h10', 'M10 18h10', 'M4 4.5h1.5v4', 'M4 8.5h3', 'M4 14.5a1.5 1.5 0 0 1 3 .5L4 19.5h3'],
  link: [
    'M10 14a4 4 0 0 0 5.7 0l3.1-3.1a4 4 0 0 0-5.7-5.7L12 6.3',
    'M14 10a4 4 0 0 0-5.7 0l-3.1 3.1a4 4 0 0 0 5.7 5.7l1.1-1.1',
  ],
  lock: ['M6 11h12v10H6z', 'M8.5 11V7.5a3.5 3.5 0 0 1 7 0V11'],
  unlock: ['M6 11h12v10H6z', 'M8.5 11V7.5a3.5 3.5 0 0 1 6.8-1.2'],
  refresh: [
    'M20 11a8 8 0 0 0-14.4-4.4L4 8.5',
    'M4 4v4.5h4.5',
    'M4 13a8 8 0 0 0 14.4 4.4l1.6-1.9',
    'M20 20v-4.5h-4.5',
  ],
  highlight: ['M14.5 3.5l5 5-7 7-5-5z', 'M7.5 10.5L5 16l2 2 5.5-2.5', 'M3 21h18'],
  mindmap: [
    'M8 12a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0z',
    'M21 6a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0z',
    'M21 18a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0z',
    'M7.8 11l8.4-4',
    'M7.8 13l8.4 4',
  ],
  autoLayout: [
    'M3 10h4v4H3z',
    'M16 3h5v4h-5z',
    'M16 10h5v4h-5z',
    'M16 17h5v4h-5z',
    'M7 12h4.5M11.5 5v14M11.5 5H16M11.5 12H16M11.5 19H16',
  ],
  edit: ['M4 20h4L19 9l-4-4L4 16z', 'M13 7l4 4'],
  folder: ['M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z'],
  terminal: ['M4 5h16v14H4z', 'M7.5 9.5l3 2.5-3 2.5', 'M12.5 15h4'],
  puzzle: ['M5 7h4a2.5 2.5 0 0 1 5 0h4v4a2.5 2.5 0 0 1 0 5v4H5z'],
  copy: [
    'M9 9h11v11H9z',
    'M5 15h-.5A1.5 1.5 0 0 1 3 13.5v-9A1.5 1.5 0 0 1 4.5 3h9A1.5 1.5 0 0 1 15 4.5V5',
  ],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof iconPaths;

export interface SvgIconProps {
  name: IconName | string;
  fill?: boolean;
  size?: number;
  strokeWidth?: number;
  className?: string;
}

function pathsOf(name: string): readonly string[] {
  return Object.hasOwn(iconPaths, name) ? iconPaths[name as IconName] : [];
}

/** One named line icon; an unknown name keeps its place as an empty icon. */
export function SvgIcon({ name, fill = false, size = 20, strokeWidth = 1.8, className = '' }: SvgIconProps) {
  return (
    <svg
      className={`icon-svg${fill ? ' fill' : ''} ${className}`}
      viewBox="0 0 24 24"
      aria-hidden="true"
      aria-label={name}
      width={size}
      height={size}
      style={{ display: 'inline-block', verticalAlign: 'middle' }}
      fill={fill ? 'currentColor' : 'none'}
      stroke={fill ? 'none' : 'currentColor'}
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {pathsOf(name).map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}
