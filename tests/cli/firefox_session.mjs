// One Firefox session with the browser extension: web-ext starts Debian's
// firefox-esr with the extension as a temporary add-on, and Marionette then
// right-clicks an image and a text selection on a served page and picks the
// extension's entries in Firefox's own context menu. Whatever listens on the
// app's port (the companion test server or the app itself) receives the clips.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

import webExt from "web-ext";

import { Marionette } from "./marionette.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const firefoxPath = process.env.NUVRA_FIREFOX ?? "/usr/bin/firefox-esr";
const APP_PORT = 48123;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, probe, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

// Firefox's own record of what it sends to the app and what came back: the
// method, address, the headers the server judges a request by, and the status.
const WATCH_REQUESTS = `
  const [prefix] = arguments;
  const seen = (window.nuvraRequests = []);
  const header = (channel, name, response) => {
    try {
      return response ? channel.getResponseHeader(name) : channel.getRequestHeader(name);
    } catch (e) {
      return null;
    }
  };
  const watch = (subject, topic) => {
    const channel = subject.QueryInterface(Ci.nsIHttpChannel);
    if (!channel.URI.spec.startsWith(prefix)) return;
    const entry = { topic, method: channel.requestMethod, url: channel.URI.spec };
    if (topic === "http-on-modify-request") {
      for (const name of ["Origin", "Content-Type", "Host"]) entry[name.toLowerCase()] = header(channel, name);
    } else {
      entry.status = channel.responseStatus;
      entry.allowOrigin = header(channel, "Access-Control-Allow-Origin", true);
    }
    seen.push(entry);
  };
  Services.obs.addObserver(watch, "http-on-modify-request");
  Services.obs.addObserver(watch, "http-on-examine-response");
`;

// A page of one picture and one paragraph, as any web site would serve it.
async function startPageServer() {
  const picture = readFileSync(join(repo, "resources/extension/icons/icon-128.png"));
  const page = `<!doctype html><meta charset="utf-8"><title>Gallery</title>
<body style="margin:40px"><img id="picture" src="/picture.png" width="128" height="128" alt="">
<p id="quote" style="font:20px sans-serif">Clipped words from Firefox</p></body>`;
  const server = createHttpServer((req, res) => {
    if (req.url === "/picture.png") res.writeHead(200, { "Content-Type": "image/png" }).end(picture);
    else res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(page);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, url: `http://127.0.0.1:${server.address().port}/gallery` };
}

// Right-clicks ELEMENT in the page, waits for Firefox's context menu and
// activates the extension's entry MENU_ID in it, as a user's click does.
// Answers the labels of the extension's entries that the menu offered.
async function clickContextMenu(marionette, extensionId, selector, menuId) {
  // The menu of an earlier click must be gone, or its entries would be read.
  await marionette.send("Marionette:SetContext", { value: "chrome" });
  await until("the context menu to close", () =>
    marionette.execute(`return document.getElementById("contentAreaContextMenu").state === "closed";`),
  );
  await marionette.send("Marionette:SetContext", { value: "content" });
  const element = await marionette.send("WebDriver:FindElement", { using: "css selector", value: selector });
  const ref = element.value ?? element;
  await marionette.send("WebDriver:PerformActions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: ref, x: 0, y: 0 },
          { type: "pointerDown", button: 2 },
          { type: "pointerUp", button: 2 },
        ],
      },
    ],
  });
  await marionette.send("WebDriver:ReleaseActions");
  await marionette.send("Marionette:SetContext", { value: "chrome" });
  await until("the context menu", () =>
    marionette.execute(`return document.getElementById("contentAreaContextMenu").state === "open";`),
  );
  return await marionette.executeAsync(
    `const [prefix, menuId, done] = arguments;
     const menu = document.getElementById("contentAreaContextMenu");
     const entries = [...menu.querySelectorAll("menuitem")].filter((m) => m.id.startsWith(prefix) && !m.hidden);
     const labels = entries.map((m) => m.label);
     const entry = entries.find((m) => m.id === prefix + menuId);
     if (!entry) { menu.hidePopup(); return done({ labels, submenu: null, activated: false }); }
     // One extension's several entries sit in a submenu named after it,
     // which opens as the pointer would open it.
     const popup = entry.parentElement;
     const submenu = popup === menu ? null : popup.parentElement;
     const activate = () => { popup.activateItem(entry); done({ labels, submenu: submenu && submenu.label, activated: true }); };
     if (!submenu) return activate();
     popup.addEventListener("popupshown", activate, { once: true });
     submenu.openMenu(true);`,
    [`${extensionId.replace(/[^a-z0-9_-]/gi, "_").toLowerCase()}-menuitem-_`, menuId],
  );
}

// The extension reports each clip on its toolbar button: waits until the
// button's title is no longer PREVIOUS and answers it.
async function actionTitleAfter(marionette, extensionId, previous) {
  await marionette.send("Marionette:SetContext", { value: "chrome" });
  const read = () =>
    marionette.execute(
      `const { ExtensionParent } = ChromeUtils.importESModule("resource://gre/modules/ExtensionParent.sys.mjs");
       const extension = WebExtensionPolicy.getByID(arguments[0]).extension;
       return ExtensionParent.apiManager.global.browserActionFor(extension).action.getProperty(null, "title");`,
      [extensionId],
    );
  let title;
  await until("the extension's report", async () => (title = await read()) !== previous);
  return title;
}

// Loads the extension in EXTENSION_DIR into Firefox and clips through its
// menu: the picture to the board, then the paragraph to the queue. After
// each click waitForClip(n) must resolve once the n-th clip has arrived.
// Answers what Firefox and the extension did: the add-on, the menu entries
// offered, the extension's reports and the requests on the wire.
export async function clipWithFirefox({ extensionDir, waitForClip }) {
  const manifest = JSON.parse(readFileSync(join(extensionDir, "manifest.json"), "utf8"));
  const extensionId = manifest.browser_specific_settings.gecko.id;
  const page = await startPageServer();
  const profile = mkdtempSync(join(tmpdir(), "nuvra-firefox-"));
  const result = { pageUrl: page.url, pictureUrl: new URL("/picture.png", page.url).href };
  let runner;
  let marionette;
  try {
    runner = await webExt.cmd.run(
      {
        sourceDir: extensionDir,
        firefox: firefoxPath,
        firefoxProfile: profile,
        keepProfileChanges: true,
        noReload: true,
        noInput: true,
        args: ["-headless", "-marionette", "-remote-allow-system-access"],
        pref: { "marionette.port": 0 },
      },
      { shouldExitProgram: false },
    );
    // Firefox names the port it took in the profile.
    const portFile = join(profile, "MarionetteActivePort");
    const port = await until("Marionette", () => existsSync(portFile) && Number(readFileSync(portFile, "utf8")));
    marionette = await Marionette.connect(port);
    await marionette.send("WebDriver:NewSession", { capabilities: {} });

    await marionette.send("Marionette:SetContext", { value: "chrome" });
    result.addon = await marionette.executeAsync(
      `const [id, done] = arguments;
       const { AddonManager } = ChromeUtils.importESModule("resource://gre/modules/AddonManager.sys.mjs");
       AddonManager.getAddonByID(id).then((addon) => done(addon && {
         id: addon.id, active: addon.isActive, temporary: addon.temporarilyInstalled,
         manifestVersion: WebExtensionPolicy.getByID(id).manifestVersion,
         origin: "moz-extension://" + WebExtensionPolicy.getByID(id).mozExtensionHostname,
         grantedOrigins: WebExtensionPolicy.getByID(id).allowedOrigins.patterns.map((p) => p.pattern),
       }));`,
      [extensionId],
    );
    await marionette.execute(WATCH_REQUESTS, [`http://127.0.0.1:${APP_PORT}/`]);

    await marionette.send("Marionette:SetContext", { value: "content" });
    await marionette.send("WebDriver:Navigate", { url: page.url });
    result.menus = {};
    result.menus.image = await clickContextMenu(marionette, extensionId, "#picture", "nuvra-image-board");
    await waitForClip(1);
    result.titles = [await actionTitleAfter(marionette, extensionId, manifest.action.default_title)];

    await marionette.send("Marionette:SetContext", { value: "content" });
    await marionette.execute(
      `const range = document.createRange();
       range.selectNodeContents(document.getElementById("quote"));
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
    );
    result.menus.text = await clickContextMenu(marionette, extensionId, "#quote", "nuvra-text-queue");
    await waitForClip(2);
    result.titles.push(await actionTitleAfter(marionette, extensionId, result.titles[0]));
    await marionette.send("Marionette:SetContext", { value: "chrome" });
    result.requests = await marionette.execute(`return window.nuvraRequests;`);
  } finally {
    marionette?.close();
    await runner?.exit();
    page.server.close();
    rmSync(profile, { recursive: true, force: true });
  }
  return result;
}
