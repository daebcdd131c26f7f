// An installed copy: `make install` into a temporary prefix, the prefix then
// moved elsewhere; the moved program provisions the CLI and the extension
// from its own installed resources, never from the source tree.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { App, ROOT, companionAddress } from './harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'nuvra-install-'));
let app;
after(async () => {
  await app?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('an installed copy, moved away from where it was installed, provisions the CLI and the extension', async () => {
  const first = join(work, 'first');
  execFileSync('cmake', ['--install', join(ROOT, 'build'), '--prefix', first], { stdio: 'pipe' });
  for (const f of ['bin/nuvra', 'share/nuvra/resources/cli/nuvra-cli.mjs', 'share/nuvra/resources/extension/manifest.json',
    'share/pixmaps/nuvra.png']) assert.ok(existsSync(join(first, f)), f);
  const desktop = readFileSync(join(first, 'share/applications/nuvra.desktop'), 'utf8');
  assert.match(desktop, new RegExp(`^Exec="${first}/bin/nuvra"$`, 'm'));
  assert.match(desktop, /^Icon=nuvra$/m);
  const check = spawnSync('desktop-file-validate', [join(first, 'share/applications/nuvra.desktop')], { encoding: 'utf8' });
  if (check.error?.code !== 'ENOENT') assert.equal(check.status, 0, check.stdout + check.stderr);

  // Moved: nothing the install wrote still names a reachable folder, and the
  // installed script carries a mark the source tree's copy does not have.
  const moved = join(work, 'moved');
  renameSync(first, moved);
  const script = join(moved, 'share/nuvra/resources/cli/nuvra-cli.mjs');
  appendFileSync(script, '\n// installed copy\n');

  const addr = await companionAddress();
  app = await App.start({ binary: join(moved, 'bin/nuvra'), env: { NUVRA_COMPANION_ADDR: addr } });

  const info = await app.invoke('install_cli_wrapper', {});
  assert.equal(info.ok, true, JSON.stringify(info));
  const copy = join(app.home.dataDir, 'cli/nuvra-cli.mjs');
  assert.equal(info.value.scriptPath, copy);
  assert.equal(readFileSync(copy, 'utf8'), readFileSync(script, 'utf8'), 'the installed copy, not the source tree');
  const ext = await app.invoke('get_extension_folder_path', {});
  assert.equal(ext.value, join(app.home.dataDir, 'Nuvra-Browser-Extension'));
  assert.ok(statSync(join(ext.value, 'manifest.json')).isFile());

  // The wrapper runs the provisioned script against the moved program.
  const env = { ...process.env, ...app.home.env, NUVRA_COMPANION_ADDR: addr };
  const wrapper = join(app.home.home, '.local/bin/nuvra');
  const r = spawnSync(wrapper, ['sticky', 'from the installed CLI'], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  await app.waitFor(async () =>
    (await app.execute('return window.__nuvraStore.getState().items')).some((i) => i.text === 'from the installed CLI'));
});
