// axe-core over every state of the page: the card, the menu, and each panel in each of its states.
// Any violation fails, apart from the rules listed below as not applying to a widget.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openSession, flush, repoRoot } from './harness.mjs';
import { openWeatherPage, HANGZHOU, locationStorage } from './weather-fixtures.mjs';

const AXE = fs.readFileSync(path.join(repoRoot, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

// Rules that do not apply to a widget, each with its reason. Empty: every rule applies to this page.
const NOT_APPLICABLE = {};

let session;
before(async () => { session = await openSession({ answers: { locate_direct: { hang: true } } }); });
after(async () => { await session?.close(); });

const TODAY = '2025-03-07T09:00:00';
const ENTRIES = JSON.stringify([
  { id: 'a', name: '生日', date: '2025-04-01' },
  { id: 'b', name: '一个很长很长很长很长的名字', date: '2025-03-07' },
]);

/** The violations axe finds in the page as it stands, as "rule (impact): targets" lines. */
async function violations(h) {
  // Evaluated through the driver, which the page's security policy does not govern.
  if (!(await h.page.evaluate(() => typeof axe !== 'undefined'))) await h.page.evaluate(AXE);
  // Nothing mid-animation: the menu slides in.
  await h.page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  await h.page.evaluate(() => {
    window.__axeResult = null;
    axe.run(document, { resultTypes: ['violations'] }).then((result) => { window.__axeResult = result; },
      (error) => { window.__axeResult = { error: String(error) }; });
  });
  // axe works through timers, which the page's paused clock only runs when told to.
  let result = null;
  for (let i = 0; i < 1000 && !result; i++) {
    await h.page.clock.runFor(20);
    result = await h.page.evaluate(() => window.__axeResult);
  }
  assert.ok(result, 'axe finished');
  assert.equal(result.error, undefined);
  return result.violations.filter((v) => !Object.hasOwn(NOT_APPLICABLE, v.id))
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

const rightClick = (h) => h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
const fromMenu = (item) => async (h) => {
  await rightClick(h);
  await h.page.click(item);
};
const countdowns = fromMenu('#set-countdowns');
const city = (h) => h.page.click('#weather-chip');
const searchWith = (plan) => async (h, services) => {
  services.plans.search = plan;
  await city(h);
  await h.page.fill('#city-input', '杭州');
  await h.page.press('#city-input', 'Enter');
  for (let i = 0; i < 20; i++) await flush(h);
};

const STATES = [
  // state, page options, weather services' plans (null: none), setup
  ['the card at start', {}, null, async () => {}],
  ['the card with weather, the mono face, seconds hidden and locked',
    { storage: { ...locationStorage(HANGZHOU), 'zentick:clock-font': 'mono', 'zentick:show-seconds': 'false',
      'zentick:lock-position': 'true', 'zentick:countdowns': ENTRIES } }, {}, async () => {}],
  ['the card without a bridge', { bridge: 'none' }, null, async () => {}],
  ['the menu', {}, null, rightClick],
  ['the menu with the card saying a change could not be saved', {}, null, async (h) => {
    await h.page.evaluate(() => {
      Storage.prototype.setItem = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    });
    await rightClick(h);
    await h.page.click('#toggle-seconds');
    assert.equal(await h.hidden('save-notice'), false);
  }],
  ['the menu from the keyboard, start at login on, scrolled to its end',
    { answers: { 'plugin:autostart|is_enabled': { value: true } } }, null,
    (h) => h.page.keyboard.press('Shift+F10').then(() => h.page.keyboard.press('End'))],
  ['the countdown panel, no entries', {}, null, countdowns],
  ['the countdown panel with entries', { storage: { 'zentick:countdowns': ENTRIES } }, null, countdowns],
  ['the countdown panel with its hint', {}, null, async (h) => {
    await countdowns(h);
    await h.page.click('#countdown-add');
  }],
  ['the countdown panel with its calendar open', {}, null, async (h) => {
    await countdowns(h);
    await h.page.click('#countdown-date');
  }],
  ['the calendar with a day picked and the keyboard on a day', { storage: { 'zentick:countdowns': ENTRIES } }, null,
    async (h) => {
      await countdowns(h);
      await h.page.fill('#countdown-date', '2025-04-10');
      await h.page.focus('#countdown-date');
      await h.page.keyboard.press('ArrowDown');
      await h.page.keyboard.press('ArrowDown');
      await h.page.keyboard.press('PageDown');
    }],
  ['the city panel just opened', {}, {}, city],
  ['the city panel searching', {}, {}, searchWith({ hang: true })],
  ['the city panel with results', {}, {}, searchWith({ json: { results: [
    { name: '杭州', latitude: 30.29, longitude: 120.16, admin1: '浙江', country: '中国' },
    { name: '杭州湾', latitude: 30.3, longitude: 121.1 },
  ] } })],
  ['the city panel with no result', {}, {}, searchWith({ json: { results: [] } })],
  ['the city panel after a failed search', {}, {}, searchWith({ abort: 'failed' })],
  ['the font panel', {}, null, fromMenu('#set-font')],
  ['the font panel with the mono face', { storage: { 'zentick:clock-font': 'mono' } }, null, fromMenu('#set-font')],
];

describe('axe finds no violation', () => {
  for (const [state, options, plans, setup] of STATES) {
    test(state, async () => {
      // With the services, a chosen city: the weather refresh then ends without the host.
      const opened = plans === null
        ? { h: await session.newPage({ time: TODAY, ...options }) }
        : await openWeatherPage(session, { time: TODAY, storage: locationStorage(HANGZHOU), ...options }, plans);
      const { h, services } = opened;
      await flush(h);
      await setup(h, services);
      await flush(h);
      assert.deepEqual(await violations(h), []);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }
});

test('the check sees the page: a fault put into it is reported, and each listed exception is a rule of axe', async () => {
  const h = await session.newPage({ time: TODAY });
  await countdowns(h);
  await h.page.evaluate(() => document.getElementById('countdown-name').setAttribute('aria-expanded', 'false'));
  assert.deepEqual(await violations(h), ['aria-allowed-attr (critical): #countdown-name']);
  const rules = await h.page.evaluate(() => axe.getRules().map((r) => r.ruleId));
  assert.deepEqual(Object.keys(NOT_APPLICABLE).filter((id) => !rules.includes(id)), []);
  await h.close();
});
