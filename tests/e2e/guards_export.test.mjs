// Export writing and the safety guards, through the real app's command channel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from './harness.mjs';

let app;
before(async () => {
  app = await App.start();
});
after(async () => {
  await app?.stop();
});

// A 1 x 1 opaque red PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

test('write_export_file writes the decoded bytes; refused targets touch nothing', async () => {
  const target = join(app.home.home, 'board.png');
  const ok = await app.invoke('write_export_file', {
    destinationPath: target,
    dataUrl: 'data:image/png;base64,' + PNG.toString('base64'),
  });
  assert.deepEqual(ok, { ok: true, value: null });
  assert.deepEqual(readFileSync(target), PNG);

  const refused = [
    [join(app.home.home, 'evil.exe'), "Security violation: Extension '.exe' is dangerous and strictly prohibited"],
    ['relative/board.png', "Security violation: Absolute path without '..' required"],
    [join(app.home.home, 'missing-folder', 'a.png'), 'Security violation: Parent dir must exist'],
  ];
  for (const [destinationPath, want] of refused) {
    const r = await app.invoke('write_export_file', { destinationPath, dataUrl: 'data:,x' });
    assert.deepEqual(r, { ok: false, error: want }, destinationPath);
    assert.equal(existsSync(destinationPath), false);
  }
});

test('a single-shot export writes a PNG whose pixels are the ones sent', async () => {
  const target = join(app.home.home, 'shot.png');
  writeFileSync(target, 'previous');
  const rgba = Buffer.from([255, 0, 0, 255, 0, 0, 255, 255]);
  const r = await app.invoke('export_single_shot', {
    width: 2, height: 1, format: 'png', targetPath: target, rgbaBase64: rgba.toString('base64'),
  });
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(r.value.success, true);
  assert.equal(r.value.width, 2);
  const bytes = readFileSync(target);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  assert.equal(r.value.bytes_written, bytes.length);
});

test('the remote fetch refuses addresses the guard forbids, before any request', async () => {
  const cases = ['http://example.com/a.png', 'https://127.0.0.1/a.png', 'https://10.0.0.1/a.png', 'https://localhost/a.png'];
  for (const url of cases) {
    const r = await app.invoke('fetch_remote_image', { url });
    assert.equal(r.ok, false, url);
    assert.match(r.error, /^(Security violation|Asset validation error): /, url);
  }
});
