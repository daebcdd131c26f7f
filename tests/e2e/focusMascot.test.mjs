// The top bar's companions in the real app: the mascot's eyes follow the
// pointer, and the focus timer runs from its pop-over to its notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { App, KEY } from './harness.mjs';
import { centreOf, press } from './chromeHelpers.mjs';

const text = (app, sel) => app.execute('return document.querySelector(arguments[0])?.textContent ?? null', [sel]);
const eyeOffset = async (app) => {
  const t = await app.execute('return document.querySelector("[data-testid=mascot-eyes]").getAttribute("transform")');
  const [x, y, tilt] = (t ?? '').match(/-?\d+\.\d+/g)?.map(Number) ?? [];
  return { x, y, tilt };
};

test('the mascot looks at the pointer and back to rest when the pointer is on it', async () => {
  const app = await App.start();
  try {
    const c = await centreOf(app, { selector: '[data-testid=mascot]' });
    await app.mouse([{ x: c.x + 200, y: c.y }, { x: c.x + 420, y: c.y }]);
    await app.waitFor(async () => Math.abs((await eyeOffset(app)).x - 2.2) <= 0.015);
    assert.equal((await eyeOffset(app)).tilt, 3.3);
    await app.mouse([{ x: c.x, y: c.y }]);
    await app.waitFor(async () => Math.abs((await eyeOffset(app)).x) <= 0.02);
  } finally {
    await app.stop();
  }
});

test('a focus countdown runs from the pop-over and completes with its notice on a machine without sound', async () => {
  const app = await App.start();
  try {
    await press(app, 'Moodboard Timer');
    await app.waitFor(() => text(app, '#boardTimerPopover'));
    await press(app, '5 min');
    assert.equal(await text(app, '[data-testid=timer-display]'), '05:00');
    assert.equal(await app.execute('return !!document.querySelector("[data-testid=timer-pill-readout]")'), false);
    await press(app, 'Start');
    await app.waitFor(async () => (await text(app, '[data-testid=timer-pill-readout]')) === '04:59', 3000);
    await press(app, 'Pause timer');
    assert.match(await text(app, '#boardTimerPopover'), /Paused/);

    // One minute from the custom field; the field keeps its keys from the shortcuts.
    const field = await centreOf(app, { selector: '[aria-label="Custom timer minutes"]' });
    await app.click(field.x, field.y);
    await app.keys([KEY.ctrl, 'a'], '1', KEY.enter);
    assert.equal(await text(app, '[data-testid=timer-display]'), '01:00');
    assert.equal(await app.execute('return window.__nuvraStore.getState().tool'), 'select');
    await press(app, 'Start');
    // The window sat in the background: its clock moved on while no timer fired.
    await app.execute('const real = Date.now.bind(Date); Date.now = () => real() + 58_000;');
    await app.waitFor(() => app.execute('return document.body.textContent.includes("Moodboard timer complete!")'), 5000);
    assert.equal(await text(app, '[data-testid=timer-display]'), '00:00');
    assert.match(await text(app, '#boardTimerPopover'), /Time's up/);
    assert.equal(await app.execute('return window.__nuvraStore.getState().mascotMood'), 'happy');
    await app.keys(KEY.escape);
    assert.equal(await app.execute('return !!document.getElementById("boardTimerPopover")'), false);
  } finally {
    await app.stop();
  }
});
