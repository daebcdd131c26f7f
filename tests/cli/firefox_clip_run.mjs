// Loads the browser extension into Firefox and clips an image and a text
// through its context menu to the real companion server (see
// firefox_session.mjs). Run by extension.test.mjs, normally in a network
// namespace of its own (--own-network) so that port 48123 is free whatever
// else runs on the machine. Prints one line, "RESULT " and a JSON record, for
// the test to judge.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import webExt from "web-ext";

import { CompanionServer, repo } from "./companion_harness.mjs";
import { clipWithFirefox, firefoxPath } from "./firefox_session.mjs";

const extension = join(repo, "resources/extension");

async function main() {
  if (process.argv.includes("--own-network")) execFileSync("ip", ["link", "set", "lo", "up"]);
  const firefox = execFileSync(firefoxPath, ["--version"], { encoding: "utf8" }).trim();
  const lint = await webExt.cmd.lint(
    { sourceDir: extension, output: "json", selfHosted: true, warningsAsErrors: false },
    { shouldExitProgram: false },
  );
  // The extension may only reach the app's own address, so the server takes it.
  const server = await CompanionServer.start("127.0.0.1:48123");
  try {
    const result = await clipWithFirefox({ extensionDir: extension, waitForClip: (n) => server.waitForEvents(n) });
    Object.assign(result, {
      firefox,
      lint: { errors: lint.errors.map((e) => e.code), warnings: lint.warnings.map((e) => e.code) },
      events: server.events,
      serverLog: server.stdout,
    });
    process.stdout.write(`RESULT ${JSON.stringify(result)}\n`);
  } finally {
    await server.stop();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  },
);
