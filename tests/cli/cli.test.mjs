// The nuvra command-line tool against the real companion server: every
// command the agent prompts name, its replies, and its failures.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { CompanionServer, cliScript } from "./companion_harness.mjs";

function runCli(args, { address, input } = {}) {
  return new Promise((resolve) => {
    const child = execFile(
      process.execPath,
      [cliScript, ...args],
      { env: { ...process.env, NUVRA_COMPANION_ADDR: address ?? "" }, timeout: 30000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }),
    );
    if (input !== undefined) child.stdin.end(input);
  });
}

async function closedPort() {
  const probe = createServer();
  await new Promise((r) => probe.listen(0, "127.0.0.1", r));
  const { port } = probe.address();
  await new Promise((r) => probe.close(r));
  return port;
}

const STATUS =
  '{"app":"nuvra","cli":true,"companion":true,"endpoints":["GET /api/status","GET /api/board","POST /api/agent/command","POST /api/cli","POST /api/image","POST /api/text","POST /api/queue"],"status":"ok","version":"1.2.1"}';

describe("nuvra CLI", () => {
  let server;
  before(async () => {
    server = await CompanionServer.start();
  });
  after(async () => {
    await server?.stop();
  });

  test("status and board print the app's replies", async () => {
    const status = await runCli(["status"], { address: server.address });
    assert.equal(status.code, 0, status.stderr);
    assert.equal(status.stdout, STATUS + "\n");

    const empty = await runCli(["board"], { address: server.address });
    assert.equal(empty.stdout, '{"title":"Untitled","items":[],"connections":[]}\n');

    const board = '{\n  "title": "Mood ✓",\n  "items": []\n}\n';
    writeFileSync(join(server.dataDir, "nuvra_board_v1.json"), board);
    const stored = await runCli(["board"], { address: server.address });
    assert.equal(stored.code, 0);
    assert.equal(stored.stdout, board, "the board file comes out as stored");
  });

  test("every command of the agent prompts reaches the page as an agent command", async () => {
    const tree = { title: "Project", children: [{ title: "Research" }, { title: "Design" }, { title: "Build" }] };
    const batch = [
      { action: "add_node", id: "a", title: "Step 1" },
      { action: "add_node", id: "b", title: "Step 2", parentId: "a" },
      { action: "auto_layout" },
    ];
    const cases = [
      [["node", "Main Idea", "--text", "Key notes", "--color", "#b289ef"], { action: "add_node", title: "Main Idea", text: "Key notes", color: "#b289ef" }, 1],
      [["node", "Title", "--text", "Details", "--color", "#b289ef", "--parent", "n1"], { action: "add_node", title: "Title", text: "Details", color: "#b289ef", parentId: "n1" }, 1],
      [["node", "Placed", "--x", "10", "--y=-20.5", "--w", "300", "--id", "p1"], { action: "add_node", title: "Placed", x: 10, y: -20.5, w: 300, id: "p1" }, 1],
      [["sticky", "Quick inspiration", "--bg", "#fef08a"], { action: "add_sticky", text: "Quick inspiration", bg: "#fef08a" }, 1],
      [["text", "Section Title", "--size", "28"], { action: "add_text", text: "Section Title", fontSize: 28 }, 1],
      [["image", "https://example.com/a.png"], { action: "add_image", src: "https://example.com/a.png" }, 1],
      [["mindmap", "--json", JSON.stringify(tree)], { action: "create_mindmap", root: tree }, 1],
      [["batch", "--json", JSON.stringify(batch)], { commands: batch }, 3],
      [["layout"], { action: "auto_layout" }, 1],
      [["center"], { action: "reset_view" }, 1],
    ];
    for (const [args, payload, count] of cases) {
      server.events.length = 0;
      const r = await runCli(args, { address: server.address });
      assert.equal(r.code, 0, `${args.join(" ")}: ${r.stderr}`);
      assert.equal(r.stdout, `{"accepted":true,"count":${count},"ok":true}\n`);
      const [event] = await server.waitForEvents(1);
      assert.equal(event.event, "nuvra-agent-command", args.join(" "));
      assert.deepEqual(event.payload, payload, args.join(" "));
    }
  });

  test("--json - reads the batch from standard input", async () => {
    server.events.length = 0;
    const r = await runCli(["batch", "--json", "-"], { address: server.address, input: '[{"action":"reset_view"}]' });
    assert.equal(r.code, 0, r.stderr);
    const [event] = await server.waitForEvents(1);
    assert.deepEqual(event.payload, { commands: [{ action: "reset_view" }] });
  });

  test("a request the app refuses ends with its message and status 1", async () => {
    server.events.length = 0;
    const r = await runCli(["batch", "--json", '[{"action":"add_node"},{"title":"no action"}]'], { address: server.address });
    assert.equal(r.code, 1);
    assert.match(r.stderr, /commands\[1\] is missing string field 'action'/);
    assert.equal(r.stdout, "");
    assert.equal(server.events.length, 0);
  });

  test("usage errors are caught before anything is sent", async () => {
    const cases = [
      ["frobnicate"],
      ["node"],
      ["node", "Two", "Words"],
      ["text", "Title", "--size", "big"],
      ["sticky", "x", "--colour", "#fff"],
      ["mindmap", "--json", "{not json"],
      ["mindmap", "--json", "[1,2]"],
      ["batch", "--json", '"text"'],
      ["node", "x", "--text"],
    ];
    for (const args of cases) {
      const r = await runCli(args, { address: server.address });
      assert.equal(r.code, 2, args.join(" "));
      assert.match(r.stderr, /^nuvra: .+\n\nUsage: nuvra/, args.join(" "));
    }
    assert.equal(server.events.length, 0);
  });

  test("help prints the usage", async () => {
    const r = await runCli(["help"]);
    assert.equal(r.code, 0);
    assert.match(r.stdout, /^Usage: nuvra <command>/);
    assert.match(r.stdout, /Bridge: http:\/\/127\.0\.0\.1:48123/);
  });
});

test("without a running app the tool says so and ends with status 3", async () => {
  const port = await closedPort();
  for (const args of [["status"], ["node", "Idea"]]) {
    const r = await runCli(args, { address: `127.0.0.1:${port}` });
    assert.equal(r.code, 3, args.join(" "));
    assert.equal(r.stdout, "");
    assert.equal(r.stderr, `nuvra: Nuvra is not running: nothing answers at http://127.0.0.1:${port}. Start Nuvra Desktop and try again.\n`);
  }
});

test("the test server announces its address as the app does", async () => {
  const server = await CompanionServer.start();
  try {
    assert.equal(server.firstLine, `[Nuvra Companion & CLI Bridge] Listening on http://127.0.0.1:${server.port}`);
  } finally {
    await server.stop();
  }
});
