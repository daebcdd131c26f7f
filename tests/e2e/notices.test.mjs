// Notices from the notice service in the real app: a local service stands in
// for the maker's (its address given through NUVRA_NOTICE_ADDR), and a fake
// browser registered as the desktop's https handler records what the app
// asks it to open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome } from './harness.mjs';
import { press } from './chromeHelpers.mjs';

const DOWNLOAD = 'https://nuvra.example/download/1.3.0?arch=x64&channel=stable';

/** A notice service on a free loopback port; `doc` is what it answers. */
async function startNoticeService(doc) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ url: req.url, accept: req.headers.accept });
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify(service.doc));
  });
  const service = { doc, requests, server };
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  service.addr = `127.0.0.1:${server.address().port}`;
  service.close = () =>
    new Promise((r) => {
      server.close(r);
      server.closeAllConnections();
    });
  return service;
}

/** Registers a browser in the test home that writes each address it is given to a file. */
function installFakeBrowser(home) {
  const record = join(home.home, 'browser-opened.txt');
  const bin = join(home.home, 'fake-browser');
  writeFileSync(bin, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(bin, 0o755);
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${bin} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n',
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

const barText = (app) => app.execute('return document.querySelector("[data-testid=remote-notice-bar]")?.textContent ?? null');

test('notices show, dismiss and stay dismissed; "Download" opens exactly its https address in the browser', async () => {
  const service = await startNoticeService({
    ok: true,
    messages: [{ id: 'welcome', title: 'Welcome to boards', body: 'Two <b>new</b> tools', kind: 'celebration' }],
    latestRelease: { version: '1.3.0', notes: 'Faster export', downloadUrl: DOWNLOAD, isMandatory: false },
    updateAvailable: true,
  });
  const home = makeHome();
  const opened = installFakeBrowser(home);
  const env = { NUVRA_NOTICE_ADDR: service.addr };
  let app;
  try {
    app = await App.start({ home, env });
    await app.waitFor(() => barText(app), 8000);
    assert.equal(await barText(app), 'Welcome to boardsTwo <b>new</b> tools', 'text, never markup');
    assert.match(service.requests[0].url, /^\/api\/app\/bootstrap\?version=1\.2\.1&platform=linux$/);
    assert.equal(service.requests[0].accept, 'application/json');

    await press(app, 'Dismiss announcement');
    await app.waitFor(async () => (await barText(app))?.startsWith('Nuvra 1.3.0 is available'));
    assert.deepEqual(
      await app.execute('return JSON.parse(localStorage.getItem("nuvra_dismissed_remote_notices_v1"))'),
      ['welcome'],
    );
    await press(app, 'Download');
    await app.waitFor(() => opened().length > 0, 5000);
    assert.deepEqual(opened(), [DOWNLOAD]);
    assert.equal(await app.execute('return location.href'), 'nuvra://localhost/index.html', 'the app stays on its page');
    await app.stop({ keepHome: true });
    app = null;

    // The next run remembers the dismissal: the release notice comes first.
    app = await App.start({ home, env });
    await app.waitFor(async () => (await barText(app))?.startsWith('Nuvra 1.3.0 is available'), 8000);
    await press(app, 'Dismiss announcement');
    await app.waitFor(async () => (await barText(app)) === null);
  } finally {
    await app?.stop({ keepHome: true });
    home.remove();
    await service.close();
  }
});

test('the host opens https links only', async () => {
  const home = makeHome();
  const opened = installFakeBrowser(home);
  const app = await App.start({ home });
  try {
    for (const url of ['http://nuvra.example/', 'file:///etc/passwd', 'javascript:alert(1)', 'nuvra.example']) {
      assert.deepEqual(await app.invoke('open_external_url', { url }), {
        ok: false,
        error: 'Security violation: only https links open in the browser',
      });
    }
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(opened(), []);
  } finally {
    await app.stop();
  }
});

test('without a notice service no request is made and the policy admits no such host', async () => {
  const service = await startNoticeService({ ok: true, messages: [{ id: 'x', title: 'Should not show', kind: 'info' }] });
  const app = await App.start();
  try {
    await new Promise((r) => setTimeout(r, 2500)); // past the first request's delay
    assert.equal(await barText(app), null);
    assert.equal(await app.execute('return document.querySelector("meta[name=nuvra-notice-api-base]").content'), '');
    const direct = await app.executeAsync(
      `const done = arguments[1];
       fetch('http://' + arguments[0] + '/api/app/bootstrap').then(() => done('fetched'), (e) => done('refused'));`,
      [service.addr],
    );
    assert.equal(direct, 'refused');
    assert.equal(service.requests.length, 0);
  } finally {
    await app.stop();
    await service.close();
  }
});
