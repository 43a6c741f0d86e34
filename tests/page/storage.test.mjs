// What the page keeps in local storage: a stored text it cannot read whole is never lost, and a change
// it cannot store is not shown as made and says so.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';
import { addCountdown as add } from './countdown-panel.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const KEY = 'zentick:countdowns';
const ASIDE = 'zentick:countdowns-unreadable';
const TIME = '2026-12-20T09:00:00';
const A = { id: 'a', name: '甲', date: '2027-01-01' };
const B = { id: 'b', name: '乙', date: '2027-01-02' };
const LONG = '一二三四五六七八九十'.repeat(4);

const openMenu = (h) => h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
async function openCountdowns(h) {
  await openMenu(h);
  await h.page.click('#set-countdowns');
}
const manageRows = (h) => h.page.$$eval('#countdown-manage-list > *', (els) => els.map((e) =>
  (e.className === 'countdown-manage-row'
    ? `${e.querySelector('.countdown-manage-name').textContent} ${e.querySelector('.countdown-manage-date').textContent}`
    : e.textContent)));
const listNames = (h) => h.page.$$eval('#countdown-list .countdown-name', (els) => els.map((e) => e.textContent));
// The new entry's id is the clock's; the table names it "new".
const storedList = async (h) => {
  const text = (await h.storage())[KEY];
  return text === undefined ? undefined : JSON.parse(text).map((e) => (e?.name === '新' ? { ...e, id: 'new' } : e));
};
const NEW = { id: 'new', name: '新', date: '2027-02-01' };

// Makes reading one key fail once, as a profile that is not yet unlocked does.
function failFirstRead(key) {
  const getItem = Storage.prototype.getItem;
  let failed = false;
  Storage.prototype.getItem = function (name) {
    if (!failed && this === localStorage && name === key) {
      failed = true;
      throw new DOMException('The operation is insecure.', 'SecurityError');
    }
    return getItem.call(this, name);
  };
}

describe('a stored countdown list is read as far as it can be, and never wiped by one it could not read', () => {
  const CASES = [
    // name, stored text, rows in the panel, the list stored after adding 新, text kept aside
    ['a byte-order mark', `\uFEFF${JSON.stringify([A, B])}`, ['甲 2027-01-01', '乙 2027-01-02'], [A, B, NEW]],
    ['single-digit months and days', JSON.stringify([{ ...A, date: '2027-1-1' }, { ...B, date: '2027-01-2' }]),
      ['甲 2027-01-01', '乙 2027-01-02'], [A, B, NEW]],
    ['a name longer than the form takes', JSON.stringify([{ ...A, name: LONG }]), [`${LONG} 2027-01-01`],
      [{ ...A, name: LONG }, NEW]],
    ['entries it cannot show', JSON.stringify([null, { id: 'x', name: '\u200B', date: '2027-01-01' }, A,
      { id: 'y', name: '乙', date: '明天' }, 7]), ['甲 2027-01-01'],
    [A, NEW, null, { id: 'x', name: '\u200B', date: '2027-01-01' }, { id: 'y', name: '乙', date: '明天' }, 7]],
    ['cut short', JSON.stringify([A, B]).slice(0, -12), ['甲 2027-01-01'], [A, NEW], 'same'],
    ['cut short after a byte-order mark', `\uFEFF${JSON.stringify([A, B, A]).slice(0, -3)}`,
      ['甲 2027-01-01', '乙 2027-01-02'], [A, B, NEW], 'same'],
    ['wrapped', JSON.stringify({ list: [A, B] }), ['还没有手动倒计时'], [NEW], 'same'],
    ['not JSON', '{not json', ['还没有手动倒计时'], [NEW], 'same'],
    ['JSON but no list', '"2027-01-01"', ['还没有手动倒计时'], [NEW], 'same'],
    ['empty', '', ['还没有手动倒计时'], [NEW]],
    ['unreadable at start', JSON.stringify([A]), ['还没有手动倒计时'], [NEW], 'same', failFirstRead],
  ];
  for (const [name, text, shown, saved, aside, init] of CASES) {
    test(name, async () => {
      const h = await session.newPage({ time: TIME, storage: { [KEY]: text }, goto: false });
      if (init) await h.page.addInitScript(init, KEY);
      await h.load();
      await flush(h);
      assert.equal((await h.storage())[KEY], text, 'reading writes nothing');
      await openCountdowns(h);
      assert.deepEqual(await manageRows(h), shown);
      await add(h, '新', '2027-02-01');
      assert.deepEqual(await storedList(h), saved);
      assert.equal((await h.storage())[ASIDE], aside === 'same' ? text : undefined, 'the text kept aside');
      // Kept aside once: the next save reads whole.
      await h.page.click('.countdown-manage-row:has-text("新") .countdown-del');
      assert.deepEqual(await storedList(h), saved.filter((e) => e !== NEW));
      assert.deepEqual(Object.keys(await h.storage()).filter((k) => k.includes('unreadable')), aside ? [ASIDE] : []);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('a text kept aside before is not replaced: the next one takes a key of its own', async () => {
    const CASES = [
      // kept aside already, kept aside after the add
      [{ [ASIDE]: 'older' }, { [ASIDE]: 'older', [`${ASIDE}-2`]: '{cut' }],
      [{ [ASIDE]: 'older', [`${ASIDE}-2`]: 'old' }, { [ASIDE]: 'older', [`${ASIDE}-2`]: 'old', [`${ASIDE}-3`]: '{cut' }],
      [{ [ASIDE]: '{cut' }, { [ASIDE]: '{cut' }],
    ];
    for (const [before, expected] of CASES) {
      const h = await session.newPage({ time: TIME, storage: { [KEY]: '{cut', ...before } });
      await openCountdowns(h);
      await add(h, '新', '2027-02-01');
      const all = await h.storage();
      assert.deepEqual(Object.fromEntries(Object.entries(all).filter(([k]) => k.includes('unreadable'))), expected);
      await h.close();
    }
  });

  test('the other stored values: one of another form is kept aside before it is replaced', async () => {
    const CASES = [
      // key, stored text, what replaces it, its value afterwards
      ['zentick:show-seconds', 'yes', (h) => openMenu(h).then(() => h.page.click('#toggle-seconds')), 'true'],
      ['zentick:always-on-top', 'TRUE', (h) => openMenu(h).then(() => h.page.click('#toggle-top')), 'true'],
      ['zentick:clock-font', 'comic', async (h) => {
        await openMenu(h);
        await h.page.click('#set-font');
        await h.page.click('.font-option[data-font="mono"]');
      }, 'mono'],
      ['zentick:clock-offset', 'soon', () => {}, '0'],
      ['zentick:location-v5', '{"city":"杭州","lat', () => {}, undefined],
    ];
    for (const [key, text, replace, value] of CASES) {
      const h = await session.newPage({ time: TIME, storage: { [key]: text } });
      await replace(h);
      await flush(h);
      const all = await h.storage();
      assert.equal(all[key], value, key);
      assert.equal(all[`${key}-unreadable`], text, key);
      await h.close();
    }
  });

  test('stored values that read whole are not kept aside when replaced', async () => {
    const h = await session.newPage({
      time: TIME,
      storage: { 'zentick:show-seconds': 'true', 'zentick:clock-font': 'dseg', 'zentick:clock-offset': '12', [KEY]: JSON.stringify([A]) },
    });
    await openMenu(h);
    await h.page.click('#toggle-seconds');
    await h.page.click('#set-countdowns');
    await add(h, '新', '2027-02-01');
    await flush(h);
    assert.deepEqual(Object.keys(await h.storage()).filter((k) => k.includes('unreadable')), []);
    await h.close();
  });
});

describe('with storage full, a change is not shown as made, and the page says it could not be saved', () => {
  // Storage that refuses every write of the page's keys while window.__storageFull holds, as a full
  // origin quota does.
  function fullStorage() {
    const setItem = Storage.prototype.setItem;
    window.__storageFull = true;
    Storage.prototype.setItem = function (key, value) {
      if (window.__storageFull && this === localStorage && String(key).startsWith('zentick:')) {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      return setItem.call(this, key, value);
    };
  }
  const setFull = (h, full) => h.page.evaluate((f) => { window.__storageFull = f; }, full);
  const said = (h) => h.page.$$eval('.countdown-hint, #save-notice:not([hidden]), #locator-results .locator-empty',
    (els) => els.map((e) => e.textContent));
  const attr = (h, id, name) => h.attr(id, name);
  const countdownState = async (h) => ({
    panel: await manageRows(h), list: await listNames(h), open: !(await h.hidden('countdown-panel')),
    fields: [await h.page.inputValue('#countdown-name'), await h.page.inputValue('#countdown-date')],
  });
  const fontState = async (h) => ({
    face: (await h.classes('time')).filter((c) => c.startsWith('font-')),
    options: await h.page.$$eval('.font-option', (els) => els.map((e) => e.getAttribute('aria-checked'))),
    open: !(await h.hidden('font-panel')),
  });

  const CASES = [
    // the change, stored before, how the page gets there, the change, what shows it, the words shown
    ['添加', {}, async (h) => {
      await openCountdowns(h);
      await h.page.fill('#countdown-name', '生日');
      await h.page.fill('#countdown-date', '2026-12-25');
    }, (h) => h.page.click('#countdown-add'), countdownState, '无法保存，未添加'],
    ['Enter in the date field', {}, async (h) => {
      await openCountdowns(h);
      await h.page.fill('#countdown-name', '生日');
      await h.page.fill('#countdown-date', '2026-12-25');
    }, (h) => h.page.press('#countdown-date', 'Enter'), countdownState, '无法保存，未添加'],
    ['删除', { [KEY]: JSON.stringify([A, B]) }, openCountdowns,
      (h) => h.page.click('.countdown-manage-row:has-text("甲") .countdown-del'), countdownState, '无法保存，未删除'],
    ['取消 of the countdown panel', { [KEY]: JSON.stringify([A]) }, async (h) => {
      await setFull(h, false);
      await openCountdowns(h);
      await add(h, '新', '2027-02-01');
      await setFull(h, true);
    }, (h) => h.page.click('#countdown-cancel'), countdownState, '无法保存，未撤销更改'],
    ['始终置顶', {}, openMenu, (h) => h.page.click('#toggle-top'), async (h) => ({
      checked: await attr(h, 'toggle-top', 'aria-checked'),
      pushed: (await h.calls()).filter((c) => c.name === 'set_always_on_top').length,
    }), '无法保存，始终置顶未更改'],
    ['显示秒数', {}, openMenu, (h) => h.page.click('#toggle-seconds'), async (h) => ({
      checked: await attr(h, 'toggle-seconds', 'aria-checked'),
      hidden: (await h.classes('clock-seconds-card')).includes('hidden'),
    }), '无法保存，显示秒数未更改'],
    ['锁定位置', {}, openMenu, (h) => h.page.click('#toggle-lock'), async (h) => ({
      checked: await attr(h, 'toggle-lock', 'aria-checked'),
      locked: (await h.classes('widget')).includes('locked'),
    }), '无法保存，锁定位置未更改'],
    ['a clock face', {}, async (h) => {
      await openMenu(h);
      await h.page.click('#set-font');
    }, (h) => h.page.click('.font-option[data-font="mono"]'), fontState, '无法保存，时间字体未更改'],
    ['取消 of the font panel', {}, async (h) => {
      await setFull(h, false);
      await openMenu(h);
      await h.page.click('#set-font');
      await h.page.click('.font-option[data-font="mono"]');
      await setFull(h, true);
    }, (h) => h.page.click('#font-cancel'), fontState, '无法保存，时间字体未更改'],
    ['a city', {}, async (h) => {
      await h.page.click('#weather-chip');
      await h.page.evaluate(() => renderCityResults([{ name: '杭州', latitude: 30.29, longitude: 120.16, country: '中国' }]));
    }, (h) => h.page.click('.locator-result'), async (h) => ({
      open: !(await h.hidden('locator')),
      place: (await h.storage())['zentick:location-v5'] ?? null,
      label: await h.text('weather-label'),
    }), '无法保存，城市未更改'],
  ];
  for (const [name, storage, prepare, change, state, words] of CASES) {
    test(name, async () => {
      const h = await session.newPage({ time: TIME, storage, goto: false });
      await h.page.addInitScript(fullStorage);
      await h.load();
      await prepare(h);
      const before = await state(h);
      const stored = await h.storage();
      await change(h);
      await flush(h);
      assert.deepEqual(await state(h), before, 'not shown as made');
      assert.deepEqual(await h.storage(), stored, 'nothing stored');
      assert.deepEqual(await said(h), [words]);
      assert.ok(h.consoleTexts('error').some((t) => t.startsWith('写入存储失败')));
      if (name === '添加') await h.screenshot('save-failed-countdown');
      if (name === '显示秒数') await h.screenshot('save-failed-menu');
      // With room again, the same change is made and stored.
      await setFull(h, false);
      await change(h);
      await flush(h);
      assert.notDeepEqual(await state(h), before, 'made once it can be stored');
      assert.notDeepEqual(await h.storage(), stored);
      await h.close();
    });
  }

  test('恢复自动定位 with storage that refuses every change keeps the city chosen, and says so', async () => {
    const place = JSON.stringify({ city: '杭州', latitude: 30.29, longitude: 120.16, manual: true, ts: 1 });
    const h = await session.newPage({ time: TIME, storage: { 'zentick:location-v5': place }, goto: false });
    await h.page.addInitScript(() => {
      const removeItem = Storage.prototype.removeItem;
      window.__storageFull = true;
      Storage.prototype.removeItem = function (key) {
        if (window.__storageFull && this === localStorage) throw new DOMException('The operation is insecure.', 'SecurityError');
        return removeItem.call(this, key);
      };
    });
    await h.load();
    await h.page.click('#weather-chip');
    await h.page.click('#locate-auto');
    assert.equal(await h.hidden('locator'), false);
    assert.deepEqual(await said(h), ['无法保存，未恢复自动定位']);
    assert.equal((await h.storage())['zentick:location-v5'], place);
    await setFull(h, false);
    await h.page.click('#locate-auto');
    assert.equal(await h.hidden('locator'), true);
    assert.equal((await h.storage())['zentick:location-v5'], undefined);
    await h.close();
  });

  test('the notice goes after a while; the next failure shows it again', async () => {
    const h = await session.newPage({ time: TIME, goto: false });
    await h.page.addInitScript(fullStorage);
    await h.load();
    await openMenu(h);
    await h.page.click('#toggle-seconds');
    assert.equal(await h.hidden('save-notice'), false);
    // Clear of the menu, which covers the card's right third.
    const [notice, menu] = [await h.box('save-notice'), await h.box('menu')];
    assert.ok(notice.x + notice.width <= menu.x, 'beside the menu');
    await h.page.clock.runFor(6000);
    assert.equal(await h.hidden('save-notice'), true);
    await h.page.click('#toggle-lock');
    assert.equal(await h.text('save-notice'), '无法保存，锁定位置未更改');
    assert.equal(await h.hidden('save-notice'), false);
    await h.close();
  });
});
