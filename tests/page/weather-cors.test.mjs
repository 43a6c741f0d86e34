// The page against real HTTPS servers on loopback, under the host's security policy: the browser maps the
// three Open-Meteo host names to a local TLS server, so the page's own addresses are used unchanged and
// the cross-origin exchange (CORS) is the browser's real one, which page.route would skip.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { startServer } from './harness.mjs';
import { FORECAST, AIR, HANGZHOU, HOSTS, locationStorage } from './weather-fixtures.mjs';
import { cleanUp } from "../clean-up.mjs";

const run = promisify(execFile);

/** A self-signed certificate for the three service names, in a temporary folder. */
async function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=open-meteo test',
    '-addext', `subjectAltName=${Object.values(HOSTS).map((h) => `DNS:${h}`).join(',')}`,
    '-keyout', key, '-out', cert]);
  return { key: await fs.readFile(key), cert: await fs.readFile(cert) };
}

// How the server answers, changeable per test: cors 'echo' (the request's Origin), 'star' or 'none';
// `stall` sends the headers and part of the body of the forecast, then nothing more.
const behaviour = { cors: 'echo', stall: false };
const seen = [];
const stalled = new Set();

function serve(req, res) {
  seen.push({ method: req.method, host: req.headers.host, url: req.url, headers: req.headers });
  const headers = { 'Content-Type': 'application/json' };
  if (behaviour.cors === 'echo' && req.headers.origin) headers['Access-Control-Allow-Origin'] = req.headers.origin;
  if (behaviour.cors === 'star') headers['Access-Control-Allow-Origin'] = '*';
  const { pathname } = new URL(req.url, 'https://x');
  const body = { '/v1/forecast': FORECAST, '/v1/air-quality': AIR,
    '/v1/search': { results: [{ name: '杭州', latitude: 30.29365, longitude: 120.16142, country: '中国' }] } }[pathname];
  if (req.method !== 'GET' || !body) {
    res.writeHead(404, headers).end();
    return;
  }
  if (behaviour.stall && pathname === '/v1/forecast') {
    res.writeHead(200, headers);
    res.write('{"current":{"temperature_2m":');
    stalled.add(res);
    return;
  }
  res.writeHead(200, headers).end(JSON.stringify(body));
}

let tmp;
let tls;
let site;
let browser;

before(async () => {
  tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'zentick-cors-'));
  tls = https.createServer(await makeCertificate(tmp), serve);
  await new Promise((resolve) => tls.listen(0, '127.0.0.1', resolve));
  const { port } = tls.address();
  site = await startServer();
  const map = Object.values(HOSTS).map((h) => `MAP ${h} 127.0.0.1:${port}`).join(' , ');
  browser = await chromium.launch({
    executablePath: process.env.ZENTICK_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic',
      `--host-resolver-rules=${map} , MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost`],
  });
});

after(() => cleanUp(
  () => { for (const res of stalled) res.destroy(); },
  browser && (() => browser.close()),
  site && (() => site.close()),
  tls && (() => { tls.closeAllConnections(); return new Promise((resolve) => tls.close(resolve)); }),
  tmp && (() => fs.rm(tmp, { recursive: true, force: true })),
));

/** The widget without a host bridge, with a chosen city. */
async function openPage({ clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 460, height: 194 }, ignoreHTTPSErrors: true,
    timezoneId: 'Asia/Shanghai', locale: 'zh-CN' });
  const page = await context.newPage();
  const violations = [];
  page.on('console', (m) => { if (m.text().includes('Content Security Policy')) violations.push(m.text()); });
  await page.addInitScript((storage) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  }, locationStorage(HANGZHOU));
  if (clock) {
    await page.clock.install({ time: Date.parse('2025-03-07T01:05:03Z') - 60000 });
    await page.clock.pauseAt(Date.parse('2025-03-07T01:05:03Z'));
  }
  await page.goto(site.baseURL + 'index.html');
  return { page, context, violations };
}

const labelBecomes = (page, pattern) =>
  page.waitForFunction((p) => new RegExp(p).test(document.getElementById('weather-label').textContent),
    pattern.source, { timeout: 10000, polling: 50 });

describe('cross-origin requests from the page origin', { concurrency: false }, () => {
  test('a server that allows the page origin: both chips fill, simple GETs without preflight or cookies', async () => {
    Object.assign(behaviour, { cors: 'echo', stall: false });
    seen.length = 0;
    const { page, context, violations } = await openPage();
    await labelBecomes(page, /晴间多云$/);
    await page.waitForFunction(() => document.getElementById('weather-aqi').textContent === '57', null, { polling: 50 });
    assert.equal(await page.textContent('#weather-temp'), '18°');
    assert.deepEqual(seen.map((r) => [r.method, r.host.split(':')[0], new URL(r.url, 'https://x').pathname]).sort(), [
      ['GET', HOSTS.air, '/v1/air-quality'],
      ['GET', HOSTS.forecast, '/v1/forecast'],
    ]);
    const origin = new URL(site.baseURL).origin;
    for (const r of seen) {
      assert.equal(r.headers.origin, origin);
      assert.equal(r.headers.cookie, undefined);
    }
    assert.deepEqual(violations, []);
    await context.close();
  });

  test('a server that sends no CORS header: the browser refuses and the chips show the failure', async () => {
    Object.assign(behaviour, { cors: 'none', stall: false });
    const { page, context } = await openPage();
    await labelBecomes(page, /天气获取失败$/);
    await page.waitForFunction(() => !refreshing, null, { polling: 50 });
    assert.equal(await page.textContent('#weather-aqi'), '--');
    await context.close();
  });

  test('the city search passes the same exchange', async () => {
    Object.assign(behaviour, { cors: 'star', stall: false });
    const { page, context } = await openPage();
    await page.click('#weather-chip');
    await page.fill('#city-input', '杭州');
    await page.press('#city-input', 'Enter');
    await page.waitForSelector('.locator-result', { timeout: 10000 });
    assert.equal(await page.textContent('.locator-result span'), '杭州');
    await context.close();
  });

  test('the time limit covers the body: a forecast whose body stops half-way fails after 12 s', async () => {
    Object.assign(behaviour, { cors: 'echo', stall: true });
    const { page, context } = await openPage({ clock: true });
    await page.waitForFunction(() => document.getElementById('weather-aqi').textContent === '57', null, { polling: 50 });
    await new Promise((resolve) => setTimeout(resolve, 500)); // the headers are in; the body never ends
    await page.clock.runFor(11999);
    assert.equal(await page.textContent('#weather-label'), '杭州 更新中');
    await page.clock.runFor(1);
    await labelBecomes(page, /天气获取失败$/);
    await context.close();
  });
});
