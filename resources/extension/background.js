// Nuvra Clipper: context-menu entries that send a clicked image or the
// selected text to the Nuvra desktop app, onto the board or into the
// Inspiration Queue.
"use strict";

if (typeof importScripts === "function" && !globalThis.NuvraClip) importScripts("clip.js");

const { MENUS, buildClip, sendClip } = globalThis.NuvraClip;

function createMenus() {
  chrome.contextMenus.removeAll(() => {
    for (const { id, title, contexts } of MENUS) chrome.contextMenus.create({ id, title, contexts });
  });
}

let badgeTimer = null;
function showResult(result) {
  chrome.action.setBadgeBackgroundColor({ color: result.ok ? "#22c55e" : "#ef4444" });
  chrome.action.setBadgeText({ text: result.ok ? "\u2713" : "!" });
  chrome.action.setTitle({ title: `Nuvra Clipper: ${result.message}` });
  clearTimeout(badgeTimer);
  badgeTimer = setTimeout(() => chrome.action.setBadgeText({ text: "" }), 2500);
}

async function handleMenuClick(info) {
  const clip = buildClip(info);
  if (!clip) return null;
  const result = await sendClip(clip);
  showResult(result);
  return result;
}
globalThis.handleMenuClick = handleMenuClick;

chrome.runtime.onInstalled.addListener(createMenus);
chrome.runtime.onStartup.addListener(createMenus);
chrome.contextMenus.onClicked.addListener((info) => {
  handleMenuClick(info);
});
