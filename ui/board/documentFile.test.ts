import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../shell/bridgeTestHost';
import { buildProjectFile, parseProjectFile, projectFileText } from './documentFile';
import type { BoardSnapshot, ProjectFile } from './types';

// The shared fixture is the file format as the host stores it: the page must
// write exactly these bytes for this content.
const FIXTURE_TEXT = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/board/project-v1.json'),
  'utf8',
);
const FIXTURE: ProjectFile = JSON.parse(FIXTURE_TEXT);

function sequenceClock(...times: number[]): () => number {
  let next = 0;
  return () => times[Math.min(next++, times.length - 1)];
}

describe('project file text', () => {
  it('rebuilds the shared fixture byte for byte from its content', () => {
    const loaded = parseProjectFile(FIXTURE_TEXT);
    const snapshot: BoardSnapshot = {
      items: loaded.items,
      title: loaded.title,
      theme: loaded.theme,
      connections: loaded.connections,
      boards: loaded.boards,
      projectName: loaded.projectName,
      activeBoardId: loaded.activeBoardId,
    };

    const text = projectFileText(snapshot, sequenceClock(FIXTURE.createdAt, FIXTURE.updatedAt));

    expect(text).toBe(FIXTURE_TEXT);
  });

  it('writes an unset member as absent and empty lists as []', () => {
    const text = projectFileText(
      { items: [{ id: 'a', kind: 'text', x: 0, y: 0, w: 1, h: 1, highlight: undefined }], title: '', theme: 'light' },
      () => 7,
    );

    expect(text).toBe(
      [
        '{',
        '  "schemaVersion": "1.0.0",',
        '  "id": "nuvra-board-current",',
        '  "title": "Untitled",',
        '  "theme": "light",',
        '  "createdAt": 7,',
        '  "updatedAt": 7,',
        '  "items": [',
        '    {',
        '      "id": "a",',
        '      "kind": "text",',
        '      "x": 0,',
        '      "y": 0,',
        '      "w": 1,',
        '      "h": 1',
        '    }',
        '  ],',
        '  "connections": [],',
        '  "viewport": {',
        '    "panX": 0,',
        '    "panY": 0,',
        '    "zoom": 1',
        '  },',
        '  "queue": []',
        '}',
      ].join('\n'),
    );
  });

  it('reads the members hydration uses and nothing it cannot trust', () => {
    expect(parseProjectFile('{"title":"","items":{},"theme":"LIGHT","connections":null}')).toEqual({
      title: 'Untitled',
      items: [],
      theme: 'dark',
      connections: [],
    });
    expect(() => parseProjectFile('[1,2]')).toThrow();
    expect(() => parseProjectFile('{"items": [')).toThrow();
  });

  it('keeps the clock reads of createdAt and updatedAt apart', () => {
    const file = buildProjectFile({ items: [], title: 't', theme: 'dark' }, sequenceClock(10, 11));
    expect([file.createdAt, file.updatedAt]).toEqual([10, 11]);
  });
});

describe('the fixture through the store', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__NUVRA_HOST__;
  });

  it('hydrates the fixture and saves it back unchanged when the live board equals its record', async () => {
    vi.resetModules();
    const { createBoardStore } = await import('./store');
    const host = installFakeHost((command) =>
      command === 'load_board_state' ? { content: FIXTURE_TEXT, revision: 0, isRecovered: false } : { success: true, revision: 1 },
    );
    const store = createBoardStore();
    await store.getState().hydrateFromDisk();
    const record = FIXTURE.boards![0];
    store.setState({ panX: record.panX, panY: record.panY, zoom: record.zoom });

    // The only clock reads: the record's refresh at scheduling, then the file's two times.
    const now = vi
      .spyOn(Date, 'now')
      .mockReturnValueOnce(record.updatedAt)
      .mockReturnValueOnce(FIXTURE.createdAt)
      .mockReturnValueOnce(FIXTURE.updatedAt);
    const first = store.getState().items[0];
    store.getState().updateItemColor(first.id, first.color!);
    vi.advanceTimersByTime(250);
    for (let i = 0; i < 5; i += 1) await Promise.resolve();

    expect(now).toHaveBeenCalledTimes(3);
    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(host.sent('save_board_state')[0].args.jsonContent).toBe(FIXTURE_TEXT);
  });
});
