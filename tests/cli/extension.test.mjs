// The browser extension: its manifest and icons, the requests its menu
// entries build, and the real extension loaded into Chromium and into Firefox
// sending clips to the real companion server.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:net";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { test } from "node:test";

import { CompanionServer, repo } from "./companion_harness.mjs";

const extension = join(repo, "resources/extension");
const manifest = JSON.parse(readFileSync(join(extension, "manifest.json"), "utf8"));
await import(pathToFileURL(join(extension, "clip.js")).href);
const { ENDPOINT, MENUS, buildClip, sendClip } = globalThis.NuvraClip;

function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", `${path} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test("manifest: version 3, loadable in Chromium and Firefox, one host only", () => {
  assert.equal(manifest.manifest_version, 3);
  assert.equal(manifest.background.service_worker, "background.js");
  assert.deepEqual(manifest.background.scripts, ["clip.js", "background.js"]);
  assert.ok(manifest.browser_specific_settings.gecko.id);
  assert.deepEqual(manifest.host_permissions, ["http://127.0.0.1:48123/*"]);
  assert.deepEqual(manifest.permissions, ["contextMenus"]);
  assert.equal(ENDPOINT, "http://127.0.0.1:48123");
  for (const icons of [manifest.icons, manifest.action.default_icon]) {
    for (const [size, file] of Object.entries(icons)) {
      assert.deepEqual(pngSize(join(extension, file)), [Number(size), Number(size)], file);
    }
  }
  for (const script of manifest.background.scripts) assert.ok(existsSync(join(extension, script)), script);
});

test("menu clicks become the clips the page understands", () => {
  const page = "https://example.com/gallery";
  const cases = [
    [{ menuItemId: "nuvra-image-board", srcUrl: "https://example.com/a.png", pageUrl: page }, "/api/image", { type: "image", target: "board", src: "https://example.com/a.png", pageUrl: page }],
    [{ menuItemId: "nuvra-image-queue", srcUrl: "data:image/png;base64,AAAA", pageUrl: page }, "/api/queue", { type: "image", target: "queue", src: "data:image/png;base64,AAAA", pageUrl: page }],
    [{ menuItemId: "nuvra-text-board", selectionText: "  a quote \n", pageUrl: page }, "/api/text", { type: "text", target: "board", text: "a quote", pageUrl: page }],
    [{ menuItemId: "nuvra-text-queue", selectionText: "note" }, "/api/queue", { type: "text", target: "queue", text: "note" }],
  ];
  for (const [info, path, payload] of cases) {
    assert.deepEqual(buildClip(info), { path, payload }, info.menuItemId);
  }
  assert.equal(buildClip({ menuItemId: "nuvra-text-board", selectionText: "   " }), null);
  assert.equal(buildClip({ menuItemId: "nuvra-image-board" }), null);
  assert.equal(buildClip({ menuItemId: "someone-else" }), null);
  assert.deepEqual(MENUS.map((m) => m.id), ["nuvra-image-board", "nuvra-image-queue", "nuvra-text-board", "nuvra-text-queue"]);
  // "/api/cli..." would be read as an agent command by the app.
  for (const m of MENUS) assert.ok(!buildClip({ menuItemId: m.id, srcUrl: "x", selectionText: "x" }).path.startsWith("/api/cli"));
});

test("a refused or unanswered clip is reported, not lost silently", async () => {
  const clip = buildClip({ menuItemId: "nuvra-text-board", selectionText: "hello" });
  const refused = await sendClip(clip, async () => new Response('{"error":"Request body exceeds 5 MB limit","ok":false}', { status: 413 }));
  assert.deepEqual(refused, { ok: false, message: "Nuvra refused the clip: Request body exceeds 5 MB limit" });
  const down = await sendClip(clip, async () => {
    throw new TypeError("fetch failed");
  });
  assert.equal(down.ok, false);
  assert.match(down.message, /Nuvra is not running/);
});

test("the extension loaded in Chromium sends clips to the app", async (t) => {
  const chromiumPath = process.env.NUVRA_CHROMIUM ?? "/usr/bin/chromium";
  if (!existsSync(chromiumPath)) return t.skip(`${chromiumPath} is missing`);
  // The extension may only reach the app's own address, so the server takes it.
  let server;
  try {
    server = await CompanionServer.start("127.0.0.1:48123");
  } catch (e) {
    return t.skip(`port 48123 is taken (${e.message})`);
  }
  const { chromium } = await import("playwright-core");
  const profile = mkdtempSync(join(tmpdir(), "nuvra-extension-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        `--disable-extensions-except=${extension}`,
        `--load-extension=${extension}`,
      ],
    });
    const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker", { timeout: 20000 }));
    assert.match(worker.url(), /^chrome-extension:\/\/[a-p]{32}\/background\.js$/);

    const clicks = [
      { menuItemId: "nuvra-image-board", srcUrl: "https://example.com/a.png", pageUrl: "https://example.com/" },
      { menuItemId: "nuvra-text-queue", selectionText: "Clipped words", pageUrl: "https://example.com/post" },
    ];
    for (const info of clicks) {
      const result = await worker.evaluate((i) => globalThis.handleMenuClick(i), info);
      assert.equal(result.ok, true, result.message);
    }
    const events = await server.waitForEvents(2);
    assert.deepEqual(events, [
      { event: "chrome-extension-clip", payload: { pageUrl: "https://example.com/", src: "https://example.com/a.png", target: "board", type: "image" } },
      { event: "chrome-extension-clip", payload: { pageUrl: "https://example.com/post", target: "queue", text: "Clipped words", type: "text" } },
    ]);
    assert.match(server.stdout, /Received clip payload: target="board"/);
  } finally {
    await context?.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
});

// Whether port 48123 can be taken here and now (by this process, briefly).
async function appPortFree() {
  const probe = createServer();
  return await new Promise((resolve) => {
    probe.once("error", () => resolve(false));
    probe.listen(48123, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

// How to give the Firefox run a port 48123 of its own: a private network
// namespace (as root, or as a user where user namespaces are allowed), else
// the machine's own network when the port is free there; else why to skip.
async function firefoxRunPrefix() {
  const attempts = [["unshare", "--net"], ["unshare", "--map-root-user", "--net"]];
  const failures = [];
  for (const prefix of attempts) {
    const probe = spawnSync(prefix[0], [...prefix.slice(1), "ip", "link", "set", "lo", "up"], { encoding: "utf8" });
    if (probe.status === 0) return { prefix, args: ["--own-network"] };
    failures.push((probe.error?.message ?? probe.stderr).trim());
  }
  if (await appPortFree()) return { prefix: [], args: [] };
  return { skip: `port 48123 is taken and no network namespace can be made (${failures.join("; ")})` };
}

function runFirefoxClips({ prefix, args }) {
  const command = [...prefix, process.execPath, join(repo, "tests/cli/firefox_clip_run.mjs"), ...args];
  const child = spawn(command[0], command.slice(1), { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const limit = setTimeout(() => child.kill("SIGKILL"), 90000);
  return new Promise((resolve) => {
    child.on("close", (code) => {
      clearTimeout(limit);
      const line = stdout.split("\n").find((l) => l.startsWith("RESULT "));
      resolve({ code, stderr, result: line ? JSON.parse(line.slice(7)) : null });
    });
  });
}

test("the extension loaded in Firefox sends clips from its context menu", async (t) => {
  const firefoxPath = process.env.NUVRA_FIREFOX ?? "/usr/bin/firefox-esr";
  if (!existsSync(firefoxPath)) return t.skip(`${firefoxPath} is missing`);
  const how = await firefoxRunPrefix();
  if (how.skip) return t.skip(how.skip);
  const { code, stderr, result } = await runFirefoxClips(how);
  assert.equal(code, 0, stderr);
  const { addon, pageUrl, pictureUrl } = result;

  // Firefox's linter finds nothing that would stop the extension loading.
  assert.deepEqual(result.lint.errors, []);
  assert.match(result.firefox, /^Mozilla Firefox \d+/);
  assert.deepEqual(
    [addon.id, addon.active, addon.temporary, addon.manifestVersion],
    ["clipper@nuvra.app", true, true, 3],
  );
  // Firefox granted the one host the manifest asks for.
  assert.ok(addon.grantedOrigins.includes("http://127.0.0.1:48123/*"), addon.grantedOrigins.join(" "));
  assert.match(addon.origin, /^moz-extension:\/\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);

  // The menu offers each entry only where it applies: image entries on the
  // picture, text entries on the selection, grouped under the extension.
  assert.deepEqual(result.menus, {
    image: { labels: ["Add image to Nuvra board", "Add image to Nuvra Inspiration Queue"], submenu: "Nuvra Clipper", activated: true },
    text: { labels: ["Add text to Nuvra board", "Add text to Nuvra Inspiration Queue"], submenu: "Nuvra Clipper", activated: true },
  });

  assert.deepEqual(result.events, [
    { event: "chrome-extension-clip", payload: { type: "image", target: "board", src: pictureUrl, pageUrl } },
    { event: "chrome-extension-clip", payload: { type: "text", target: "queue", text: "Clipped words from Firefox", pageUrl } },
  ]);
  assert.match(result.serverLog, /Received clip payload: target="board"/);
  assert.match(result.serverLog, /Received clip payload: target="queue"/);
  // The extension read the server's answers as accepted.
  assert.deepEqual(result.titles, ["Nuvra Clipper: Sent to board", "Nuvra Clipper: Sent to Inspiration Queue"]);

  // What Firefox put on the wire: a JSON POST naming the extension's origin
  // and the app's own host, each answered readably for any origin. Firefox
  // may check first with a CORS preflight; that must be answered too.
  const posts = result.requests.filter((r) => r.topic === "http-on-modify-request" && r.method === "POST");
  assert.deepEqual(
    posts.map((r) => [r.url, r.origin, r["content-type"], r.host]),
    ["/api/image", "/api/queue"].map((path) => [`http://127.0.0.1:48123${path}`, addon.origin, "application/json", "127.0.0.1:48123"]),
  );
  const responses = result.requests.filter((r) => r.topic === "http-on-examine-response");
  assert.deepEqual(
    responses.filter((r) => r.method === "POST").map((r) => [r.url, r.status, r.allowOrigin]),
    ["/api/image", "/api/queue"].map((path) => [`http://127.0.0.1:48123${path}`, 200, "*"]),
  );
  for (const r of responses.filter((r) => r.method === "OPTIONS")) assert.deepEqual([r.status, r.allowOrigin], [204, "*"], r.url);
  for (const r of result.requests.filter((r) => r.method === "OPTIONS" && r.topic === "http-on-modify-request")) {
    assert.equal(r.origin, addon.origin, r.url);
  }
});
