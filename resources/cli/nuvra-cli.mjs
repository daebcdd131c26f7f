#!/usr/bin/env node
// nuvra: reads and edits the open Nuvra board from a console, through the
// companion bridge that the desktop app runs on this machine only.
// Plain Node (18 or newer), no dependencies.
import { readFileSync } from "node:fs";

const DEFAULT_ADDRESS = "127.0.0.1:48123";
// Tests run the app on a port of their own; nothing but the loopback address is accepted.
const envAddress = process.env.NUVRA_COMPANION_ADDR ?? "";
const address = /^127\.0\.0\.1:\d{1,5}$/.test(envAddress) ? envAddress : DEFAULT_ADDRESS;
const endpoint = `http://${address}`;
const TIMEOUT_MS = 15000;

const EXIT_OK = 0;
const EXIT_REFUSED = 1; // the app answered with an error
const EXIT_USAGE = 2;
const EXIT_NOT_RUNNING = 3;

const USAGE = `Usage: nuvra <command> [arguments]

Commands:
  status                          check that Nuvra is running
  board                           print the current board JSON
  node "Title" [--text T] [--color #hex] [--parent ID] [--id ID]
                                  add a mind-map node (linked to --parent)
  sticky "Text" [--bg #hex] [--id ID]
                                  add a sticky note
  text "Heading" [--size N] [--color #hex] [--highlight #hex] [--align A]
                                  add a text box
  image "https://..."             add an image (also a data: URL)
  mindmap --json '{"title":"Root","children":[{"title":"Branch"}]}'
                                  build a whole mind-map tree
  batch --json '[{"action":"add_node","title":"Step 1"}, ...]'
                                  run several commands at once
  layout                          tidy the mind map
  center                          reset the view

Placement and size, for node, sticky, text, image and mindmap:
  --x N --y N (both, or the app places the item), --w N, --h N
--json - reads the JSON from standard input.
Bridge: ${endpoint}`;

class UsageError extends Error {}

const NUMBER_FLAGS = new Set(["x", "y", "w", "h", "size"]);
const COMMAND_FLAGS = {
  status: [],
  board: [],
  node: ["text", "color", "parent", "id", "x", "y", "w", "h"],
  sticky: ["bg", "id", "x", "y", "w", "h"],
  text: ["size", "color", "highlight", "align", "id", "x", "y", "w", "h"],
  image: ["id", "x", "y", "w", "h"],
  mindmap: ["json", "x", "y"],
  batch: ["json"],
  layout: [],
  center: [],
};

function parseArguments(argv) {
  const positional = [];
  const flags = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg.startsWith("--") && arg.length > 2) {
      const eq = arg.indexOf("=");
      const name = eq === -1 ? arg.slice(2) : arg.slice(2, eq);
      let value;
      if (eq !== -1) value = arg.slice(eq + 1);
      else if (i + 1 < argv.length) value = argv[++i];
      else throw new UsageError(`--${name} needs a value`);
      flags[name] = value;
    } else {
      positional.push(arg);
    }
  }
  return { positional, flags };
}

function checkFlags(command, flags) {
  const allowed = COMMAND_FLAGS[command];
  for (const [name, value] of Object.entries(flags)) {
    if (!allowed.includes(name)) throw new UsageError(`${command} has no option --${name}`);
    if (NUMBER_FLAGS.has(name)) {
      const n = Number(value);
      if (value.trim() === "" || !Number.isFinite(n)) throw new UsageError(`--${name} must be a number, not "${value}"`);
      flags[name] = n;
    }
  }
}

function placement(flags, command) {
  for (const key of ["id", "x", "y", "w", "h"]) if (flags[key] !== undefined) command[key] = flags[key];
  return command;
}

function requireText(positional, what) {
  const text = positional[0];
  if (text === undefined || text === "") throw new UsageError(`${what} is missing`);
  if (positional.length > 1) throw new UsageError(`unexpected argument "${positional[1]}" (quote texts with blanks)`);
  return text;
}

function readJsonFlag(flags, command) {
  if (flags.json === undefined) throw new UsageError(`${command} needs --json`);
  const text = flags.json === "-" ? readFileSync(0, "utf8") : flags.json;
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new UsageError(`--json is not valid JSON: ${e.message}`);
  }
}

// The request for one command: [method, path, body or undefined].
function buildRequest(argv) {
  const [command, ...rest] = argv;
  if (!command || command === "help" || command === "--help" || command === "-h") return null;
  if (!(command in COMMAND_FLAGS)) throw new UsageError(`unknown command "${command}"`);
  const { positional, flags } = parseArguments(rest);
  checkFlags(command, flags);
  const noArguments = () => {
    if (positional.length) throw new UsageError(`${command} takes no arguments`);
  };
  switch (command) {
    case "status":
      noArguments();
      return ["GET", "/api/status"];
    case "board":
      noArguments();
      return ["GET", "/api/board"];
    case "node": {
      const c = { action: "add_node", title: requireText(positional, "the node's title") };
      if (flags.text !== undefined) c.text = flags.text;
      if (flags.color !== undefined) c.color = flags.color;
      if (flags.parent !== undefined) c.parentId = flags.parent;
      return ["POST", "/api/cli", placement(flags, c)];
    }
    case "sticky": {
      const c = { action: "add_sticky", text: requireText(positional, "the note's text") };
      if (flags.bg !== undefined) c.bg = flags.bg;
      return ["POST", "/api/cli", placement(flags, c)];
    }
    case "text": {
      const c = { action: "add_text", text: requireText(positional, "the text") };
      if (flags.size !== undefined) c.fontSize = flags.size;
      for (const key of ["color", "highlight", "align"]) if (flags[key] !== undefined) c[key] = flags[key];
      return ["POST", "/api/cli", placement(flags, c)];
    }
    case "image":
      return ["POST", "/api/cli", placement(flags, { action: "add_image", src: requireText(positional, "the image address") })];
    case "mindmap": {
      noArguments();
      const root = readJsonFlag(flags, command);
      if (root === null || typeof root !== "object" || Array.isArray(root))
        throw new UsageError('mindmap --json needs one tree object: {"title":...,"children":[...]}');
      return ["POST", "/api/cli", placement(flags, { action: "create_mindmap", root })];
    }
    case "batch": {
      noArguments();
      const value = readJsonFlag(flags, command);
      if (Array.isArray(value)) return ["POST", "/api/cli", { commands: value }];
      if (value && typeof value === "object" && (Array.isArray(value.commands) || typeof value.action === "string"))
        return ["POST", "/api/cli", value];
      throw new UsageError('batch --json needs an array of commands: [{"action":...}, ...]');
    }
    case "layout":
      noArguments();
      return ["POST", "/api/cli", { action: "auto_layout" }];
    case "center":
      noArguments();
      return ["POST", "/api/cli", { action: "reset_view" }];
  }
  throw new UsageError(`unknown command "${command}"`);
}

function notRunning(error) {
  const code = error?.cause?.code ?? error?.code;
  if (error?.name === "TimeoutError") return `Nuvra did not answer at ${endpoint} within ${TIMEOUT_MS / 1000} s.`;
  if (code === "ECONNREFUSED")
    return `Nuvra is not running: nothing answers at ${endpoint}. Start Nuvra Desktop and try again.`;
  return `Could not reach Nuvra at ${endpoint}: ${error?.cause?.message ?? error?.message ?? error}`;
}

async function main(argv) {
  let request;
  try {
    request = buildRequest(argv);
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`nuvra: ${e.message}\n\n${USAGE}\n`);
    return EXIT_USAGE;
  }
  if (request === null) {
    process.stdout.write(`${USAGE}\n`);
    return EXIT_OK;
  }
  const [method, path, body] = request;
  let response;
  let text;
  try {
    response = await fetch(endpoint + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(TIMEOUT_MS),
    });
    text = await response.text();
  } catch (e) {
    process.stderr.write(`nuvra: ${notRunning(e)}\n`);
    return EXIT_NOT_RUNNING;
  }
  if (!response.ok) {
    let message = text;
    try {
      message = JSON.parse(text).error ?? text;
    } catch {}
    process.stderr.write(`nuvra: Nuvra refused the request (${response.status}): ${message}\n`);
    return EXIT_REFUSED;
  }
  process.stdout.write(text.endsWith("\n") ? text : `${text}\n`);
  return EXIT_OK;
}

process.exitCode = await main(process.argv.slice(2));
