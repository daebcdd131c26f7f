// Loads the browser extension into Firefox with web-ext, right-clicks an
// image and a text selection on a served page, picks the extension's entries
// in Firefox's own context menu, and records what reached the companion
// server. Run by extension.test.mjs, normally in a network namespace of its
// own (--own-network) so that port 48123 is free whatever else runs on the
// machine. Prints one line, "RESULT " and a JSON record, for the test to judge.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import webExt from "web-ext";

import { CompanionServer, repo } from "./companion_harness.mjs";
import { Marionette } from "./marionette.mjs";

const extension = join(repo, "resources/extension");
const firefoxPath = process.env.NUVRA_FIREFOX ?? "/usr/bin/firefox-esr";
const manifest = JSON.parse(readFileSync(join(extension, "manifest.json"), "utf8"));
const extensionId = manifest.browser_specific_settings.gecko.id;
const defaultTitle = manifest.action.default_title;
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
  const picture = readFileSync(join(extension, "icons/icon-128.png"));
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
async function clickContextMenu(marionette, selector, menuId) {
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
async function actionTitleAfter(marionette, previous) {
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

async function main() {
  if (process.argv.includes("--own-network")) execFileSync("ip", ["link", "set", "lo", "up"]);
  const result = { firefox: execFileSync(firefoxPath, ["--version"], { encoding: "utf8" }).trim() };

  const lint = await webExt.cmd.lint(
    { sourceDir: extension, output: "json", selfHosted: true, warningsAsErrors: false },
    { shouldExitProgram: false },
  );
  result.lint = {
    errors: lint.errors.map((e) => e.code),
    warnings: lint.warnings.map((e) => e.code),
  };

  // The extension may only reach the app's own address, so the server takes it.
  const server = await CompanionServer.start(`127.0.0.1:${APP_PORT}`);
  const page = await startPageServer();
  const profile = mkdtempSync(join(tmpdir(), "nuvra-firefox-"));
  let runner;
  let marionette;
  try {
    runner = await webExt.cmd.run(
      {
        sourceDir: extension,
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
       }));`,
      [extensionId],
    );

    await marionette.send("Marionette:SetContext", { value: "content" });
    await marionette.send("WebDriver:Navigate", { url: page.url });
    result.pageUrl = page.url;
    result.pictureUrl = new URL("/picture.png", page.url).href;

    await marionette.send("Marionette:SetContext", { value: "chrome" });
    await marionette.execute(WATCH_REQUESTS, [`http://127.0.0.1:${APP_PORT}/`]);
    result.menus = {};
    result.menus.image = await clickContextMenu(marionette, "#picture", "nuvra-image-board");
    await server.waitForEvents(1);
    result.titles = [await actionTitleAfter(marionette, defaultTitle)];

    await marionette.send("Marionette:SetContext", { value: "content" });
    await marionette.execute(
      `const range = document.createRange();
       range.selectNodeContents(document.getElementById("quote"));
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
    );
    result.menus.text = await clickContextMenu(marionette, "#quote", "nuvra-text-queue");
    result.events = await server.waitForEvents(2);
    result.titles.push(await actionTitleAfter(marionette, result.titles[0]));
    await marionette.send("Marionette:SetContext", { value: "chrome" });
    result.requests = await marionette.execute(`return window.nuvraRequests;`);
    result.serverLog = server.stdout;
  } finally {
    marionette?.close();
    await runner?.exit();
    page.server.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
  process.stdout.write(`RESULT ${JSON.stringify(result)}\n`);
}

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  },
);
