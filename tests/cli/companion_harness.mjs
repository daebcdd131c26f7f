// Starts the real companion server (the companion_test_server program built
// with the host) on a port of its own and collects the events it hands to the
// page. Build it with `make host` (or set NUVRA_COMPANION_TEST_SERVER).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const cliScript = join(repo, "resources/cli/nuvra-cli.mjs");

export function testServerPath() {
  const given = process.env.NUVRA_COMPANION_TEST_SERVER;
  const path = given || resolve(repo, process.env.NUVRA_BUILD_DIR || "build", "companion_test_server");
  if (!existsSync(path)) throw new Error(`${path} is missing: build the host first (make host)`);
  return path;
}

export class CompanionServer {
  constructor(child, port, dataDir) {
    this.child = child;
    this.port = port;
    this.dataDir = dataDir;
    this.address = `127.0.0.1:${port}`;
    this.events = [];
    this.stdout = "";
    this.waiters = [];
  }

  // Starts a server on ADDRESS ("127.0.0.1:0": any free port). Rejects with
  // the server's own message when it cannot bind.
  static async start(address = "127.0.0.1:0") {
    const dataDir = mkdtempSync(join(tmpdir(), "nuvra-cli-test-"));
    const child = spawn(testServerPath(), ["--data-dir", dataDir], {
      env: { ...process.env, NUVRA_COMPANION_ADDR: address },
      stdio: ["ignore", "pipe", "pipe"],
    });
    // Never outlive the tests, even when they end abruptly.
    const killOnExit = () => child.kill("SIGKILL");
    process.once("exit", killOnExit);
    child.once("exit", () => process.off("exit", killOnExit));
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    return await new Promise((resolvePromise, reject) => {
      let server = null;
      let pending = "";
      child.stdout.setEncoding("utf8");
      child.stdout.on("data", (chunk) => {
        pending += chunk;
        let nl;
        while ((nl = pending.indexOf("\n")) !== -1) {
          const line = pending.slice(0, nl);
          pending = pending.slice(nl + 1);
          if (!server) {
            const m = /Listening on http:\/\/127\.0\.0\.1:(\d+)$/.exec(line);
            if (m) {
              server = new CompanionServer(child, Number(m[1]), dataDir);
              server.firstLine = line;
              resolvePromise(server);
            }
            continue;
          }
          server.stdout += line + "\n";
          if (line.startsWith("EVENT ")) server.events.push(JSON.parse(line.slice(6)));
          server.notify();
        }
      });
      child.on("exit", (code) => {
        rmSync(dataDir, { recursive: true, force: true });
        if (!server) reject(new Error(`companion_test_server exited (${code}): ${stderr.trim()}`));
      });
    });
  }

  notify() {
    for (const w of this.waiters.splice(0)) w();
  }

  // Resolves once COUNT events have arrived (the server prints each event
  // before it replies, but this process reads the pipe on its own time).
  async waitForEvents(count, limitMs = 10000) {
    const deadline = Date.now() + limitMs;
    while (this.events.length < count) {
      if (Date.now() > deadline) throw new Error(`expected ${count} events, got ${JSON.stringify(this.events)}`);
      await new Promise((r) => {
        this.waiters.push(r);
        setTimeout(r, 100);
      });
    }
    return this.events.slice(0, count);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    await exited;
  }
}
