// What the clipper sends to the Nuvra desktop app, kept apart from the
// browser's event wiring so that it reads (and tests) on its own.
// A classic script: loaded by importScripts() in Chromium's service worker and
// listed before background.js in Firefox's background scripts.
(function (root) {
  "use strict";

  const ENDPOINT = "http://127.0.0.1:48123";

  // Board clips go to the image or text endpoint, queue clips to the queue
  // endpoint; the app routes by the payload, the paths only name the intent.
  // (A path beginning with "/api/cli" would be taken for an agent command.)
  const MENUS = [
    { id: "nuvra-image-board", contexts: ["image"], title: "Add image to Nuvra board", kind: "image", target: "board" },
    {
      id: "nuvra-image-queue",
      contexts: ["image"],
      title: "Add image to Nuvra Inspiration Queue",
      kind: "image",
      target: "queue",
    },
    { id: "nuvra-text-board", contexts: ["selection"], title: "Add text to Nuvra board", kind: "text", target: "board" },
    {
      id: "nuvra-text-queue",
      contexts: ["selection"],
      title: "Add text to Nuvra Inspiration Queue",
      kind: "text",
      target: "queue",
    },
  ];

  // The request for one menu click: { path, payload }, or null when the click
  // carries nothing to send.
  function buildClip(info) {
    const menu = MENUS.find((m) => m.id === info.menuItemId);
    if (!menu) return null;
    const path = menu.target === "queue" ? "/api/queue" : menu.kind === "image" ? "/api/image" : "/api/text";
    const payload = { type: menu.kind, target: menu.target };
    if (menu.kind === "image") {
      if (!info.srcUrl) return null;
      payload.src = info.srcUrl;
    } else {
      const text = (info.selectionText || "").trim();
      if (!text) return null;
      payload.text = text;
    }
    if (info.pageUrl) payload.pageUrl = info.pageUrl;
    return { path, payload };
  }

  // Sends one clip; resolves { ok, message }.
  async function sendClip(clip, fetchImpl) {
    const doFetch = fetchImpl || root.fetch.bind(root);
    try {
      const response = await doFetch(ENDPOINT + clip.path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(clip.payload),
      });
      if (response.ok) return { ok: true, message: clip.payload.target === "queue" ? "Sent to Inspiration Queue" : "Sent to board" };
      let message = `Nuvra refused the clip (${response.status})`;
      try {
        const body = await response.json();
        if (body && body.error) message = `Nuvra refused the clip: ${body.error}`;
      } catch (e) {}
      return { ok: false, message };
    } catch (e) {
      return { ok: false, message: "Nuvra is not running: open the Nuvra desktop app and try again." };
    }
  }

  root.NuvraClip = { ENDPOINT, MENUS, buildClip, sendClip };
})(globalThis);
