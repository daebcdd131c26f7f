// Finding the workspace chrome's controls the way a user sees them.
import assert from 'node:assert/strict';

/** Centre of the first element matching a selector, or of the button with this accessible name or text. */
export async function centreOf(app, { selector, button }) {
  const box = await app.execute(
    `const [sel, name] = arguments;
     const el = sel ? document.querySelector(sel)
       : [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === name || b.textContent.trim() === name);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    [selector ?? null, button ?? null],
  );
  assert.ok(box, `no element ${selector ?? button}`);
  return box;
}

/** Clicks the button with this accessible name or text. */
export async function press(app, button) {
  const c = await centreOf(app, { button });
  await app.click(c.x, c.y);
}
