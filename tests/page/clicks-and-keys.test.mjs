// Repeated clicks, the focus of an opened panel and the keys of an input method, across the panels:
// the second press of a double-click must not land on what the first click uncovered or opened, a
// panel keeps its first field focused however it was opened, and no page shortcut takes a key that an
// input method is composing with.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const KEYS = { countdowns: 'zentick:countdowns', location: 'zentick:location-v5', font: 'zentick:clock-font' };
const TODAY = '2025-03-07T09:00:00';
const FOUR = JSON.stringify([1, 2, 3, 4].map((i) => ({ id: `e${i}`, name: `旧${i}`, date: `2025-0${i + 3}-01` })));
const HANGZHOU = JSON.stringify({ city: '杭州', latitude: 30.3, longitude: 120.2, manual: true, ts: 1 });

const openMenu = (h) => h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
const openPanels = (h) => h.page.$$eval('.locator', (els) => els.filter((e) => !e.hidden).map((e) => e.id));
const focused = (h) => h.page.evaluate(() => {
  const e = document.activeElement;
  return e.id || (e.dataset.font ? `font-option ${e.dataset.font}` : e.tagName.toLowerCase());
});
const hints = (h) => h.page.$$eval('.countdown-hint', (els) => els.map((e) => e.textContent));
const storedNames = async (h) => JSON.parse((await h.storage())[KEYS.countdowns] ?? '[]').map((e) => e.name);

async function openCountdowns(h) {
  await openMenu(h);
  await h.page.click('#set-countdowns');
}

/**
 * A point inside one of the elements `first` under which an element `under` lies once the elements
 * with the ids `uncover` are hidden: where a double-click's second press lands after its first click
 * hid them.
 */
function spotOver(h, first, under, uncover) {
  return h.page.evaluate(([first, under, uncover]) => {
    const hidden = uncover.map((id) => document.getElementById(id));
    for (const candidate of document.querySelectorAll(first)) {
      if (candidate.disabled) continue;
      const r = candidate.getBoundingClientRect();
      const x = r.x + r.width / 2;
      const y = r.y + r.height / 2;
      const states = hidden.map((e) => e.hidden);
      // What a panel covers is inert while it is open, which hit tests pass over.
      const card = document.querySelector('.panel-main');
      const inert = card.inert;
      hidden.forEach((e) => { e.hidden = true; });
      card.inert = false;
      const hit = document.elementFromPoint(x, y);
      hidden.forEach((e, i) => { e.hidden = states[i]; });
      card.inert = inert;
      if (hit && hit.closest(under)) return { x, y, text: candidate.textContent };
    }
    return null;
  }, [first, under, uncover]);
}

describe('a double-click never clicks what its first click uncovered', () => {
  // The countdown panel with four stored entries and a fifth added, the calendar open a month on.
  async function calendarOverList(h) {
    await openCountdowns(h);
    await h.page.fill('#countdown-name', '新的');
    await h.page.fill('#countdown-date', '2025-03-20');
    await h.page.click('#countdown-add');
    await h.page.fill('#countdown-name', '再一个');
    await h.page.click('#countdown-date');
    await h.page.click('#date-picker-next');
  }
  const fiveEntries = ['旧1', '旧2', '旧3', '旧4', '新的'];
  const CASES = [
    // what, storage, setup, first control, control uncovered under it, hidden by the first click,
    // expected: open panels, stored countdown names (null: as before), more checks
    ['a calendar day over 取消', { [KEYS.countdowns]: FOUR }, calendarOverList,
      '.date-picker-day', '#countdown-cancel', ['date-picker'], ['countdown-panel'], fiveEntries,
      async (h, spot) => assert.equal(await h.page.inputValue('#countdown-date'), `2025-04-${spot.text.padStart(2, '0')}`)],
    ['a calendar day over a row\'s 删除', { [KEYS.countdowns]: FOUR }, calendarOverList,
      '.date-picker-day', '.countdown-del', ['date-picker'], ['countdown-panel'], fiveEntries],
    ['a calendar day over 完成', { [KEYS.countdowns]: FOUR }, calendarOverList,
      '.date-picker-day', '#countdown-close', ['date-picker'], ['countdown-panel'], fiveEntries],
    ['完成 of the countdown panel over the weather chip', {}, openCountdowns,
      '#countdown-close', '#weather-chip', ['countdown-panel'], [], null],
    ['完成 of the font panel over the weather chip', {}, (h) => openMenu(h).then(() => h.page.click('#set-font')),
      '#font-close', '#weather-chip', ['font-panel'], [], null],
    ['恢复自动定位 over the weather chip', { [KEYS.location]: HANGZHOU }, (h) => h.page.click('#weather-chip'),
      '#locate-auto', '#weather-chip', ['locator'], [], null,
      async (h) => assert.equal((await h.storage())[KEYS.location], undefined, 'the one click did its work')],
  ];
  for (const [what, storage, setup, first, under, uncover, open, names, more] of CASES) {
    test(what, async () => {
      const h = await session.newPage({ time: TODAY, storage });
      await flush(h);
      await setup(h);
      const spot = await spotOver(h, first, under, uncover);
      assert.ok(spot, `${under} lies under ${first}`);
      const before = await storedNames(h);
      await h.page.mouse.dblclick(spot.x, spot.y);
      await flush(h);
      assert.deepEqual(await openPanels(h), open);
      assert.deepEqual(await storedNames(h), names ?? before);
      if (uncover.includes('date-picker')) assert.equal(await focused(h), 'countdown-date', 'the pick keeps the focus');
      if (more) await more(h, spot);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('a double-click on 删除 deletes that one entry, not the next row\'s too', async () => {
    const h = await session.newPage({ time: TODAY, storage: { [KEYS.countdowns]: FOUR } });
    await openCountdowns(h);
    const del = await h.box('.countdown-manage-row:first-child .countdown-del');
    await h.page.mouse.dblclick(del.x + del.width / 2, del.y + del.height / 2);
    assert.deepEqual(await storedNames(h), ['旧2', '旧3', '旧4']);
    await h.close();
  });

  test('quick clicks on one control all count: › and ‹, a font option', async () => {
    const h = await session.newPage({ time: TODAY });
    await openCountdowns(h);
    await h.page.click('#countdown-date');
    for (const [sel, clickCount, title] of [['#date-picker-next', 2, '2025年5月'], ['#date-picker-next', 3, '2025年8月'],
      ['#date-picker-prev', 2, '2025年6月']]) {
      await h.page.click(sel, { clickCount });
      assert.equal(await h.text('date-picker-title'), title, `${sel} × ${clickCount}`);
    }
    await h.page.keyboard.press('Escape');
    await h.page.keyboard.press('Escape');
    await openMenu(h);
    await h.page.click('#set-font');
    await h.page.click('.font-option[data-font="mono"]', { clickCount: 2 });
    assert.equal((await h.storage())[KEYS.font], 'mono');
    await h.close();
  });
});

describe('a quick second click counts unless the first one changed what lay under it', () => {
  // One click sequence as the engine counts it: the n-th press at the n-th point has detail n.
  async function sequence(h, points) {
    for (const [i, [x, y]] of points.entries()) {
      await h.page.mouse.move(x, y);
      await h.page.mouse.down({ clickCount: i + 1 });
      await h.page.mouse.up({ clickCount: i + 1 });
    }
    await flush(h);
  }
  // Points of a control: its middle, or 1 px inside one of its edges (`left`, `right`), or 1 px outside
  // its left edge (`outside`).
  const at = (h, sel, where = 'middle') => h.page.$eval(sel, (e, where) => {
    const r = e.getBoundingClientRect();
    const x = { middle: r.x + r.width / 2, left: r.x + 1, right: r.right - 1, outside: r.x - 1 }[where];
    return [x, r.y + r.height / 2];
  }, where);
  const calendar = async (h) => {
    await openCountdowns(h);
    await h.page.click('#countdown-date');
  };
  const title = (h) => h.text('date-picker-title');
  const fontPanel = async (h) => {
    await openMenu(h);
    await h.page.click('#set-font');
  };
  const drags = async (h) => (await h.callNames()).filter((n) => n === 'start_drag').length;

  const COUNTING = [
    // what, storage, setup, the sequence's points, the state afterwards, expected
    ['1 px outside ›, then twice on ›', {}, calendar,
      async (h) => [await at(h, '#date-picker-next', 'outside'), await at(h, '#date-picker-next'), await at(h, '#date-picker-next')],
      title, '2025年5月'],
    ['› then ‹ at their inner edges', {}, async (h) => {
      await calendar(h);
      await h.page.click('#date-picker-next');
    }, async (h) => [await at(h, '#date-picker-next', 'left'), await at(h, '#date-picker-prev', 'right')],
    title, '2025年4月'],
    ['‹ then › at their inner edges', {}, async (h) => {
      await calendar(h);
      await h.page.click('#date-picker-next');
    }, async (h) => [await at(h, '#date-picker-prev', 'right'), await at(h, '#date-picker-next', 'left')],
    title, '2025年4月'],
    ['the seven-segment option, then the mono one', {}, fontPanel,
      async (h) => [await at(h, '.font-option[data-font="dseg"]'), await at(h, '.font-option[data-font="mono"]')],
      async (h) => (await h.storage())[KEYS.font], 'mono'],
    ['the mono option, then the seven-segment one', { [KEYS.font]: 'mono' }, fontPanel,
      async (h) => [await at(h, '.font-option[data-font="mono"]'), await at(h, '.font-option[data-font="dseg"]')],
      async (h) => (await h.storage())[KEYS.font], 'dseg'],
    ['显示秒数, then 锁定位置', {}, async (h) => {
      await openMenu(h);
      // Once it has slid in: an item still sliding has moved between the presses.
      await h.page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    },
      async (h) => [await at(h, '#toggle-seconds'), await at(h, '#toggle-lock')],
      async (h) => [await h.attr('toggle-seconds', 'aria-checked'), await h.attr('toggle-lock', 'aria-checked')],
      ['false', 'true']],
    ['the card, twice: both presses drag', {}, async () => {}, async () => [[60, 40], [61, 40]], drags, 2],
  ];
  for (const [what, storage, setup, points, state, expected] of COUNTING) {
    test(`counts: ${what}`, async () => {
      const h = await session.newPage({ time: TODAY, storage });
      await flush(h);
      await setup(h);
      await h.clearCalls();
      await sequence(h, await points(h));
      assert.deepEqual(await state(h), expected);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  // The first click closes the panel it was on, so the second press lands on the card: it must not
  // start a drag there, nor click anything.
  const CITY = [{ name: '上海', latitude: 31.2, longitude: 121.5, admin1: '上海', country: '中国' }];
  const DROPPED = [
    // what, storage, setup, the control, the focus afterwards (where it was before the panel), what the
    // one click did
    ['取消 of the countdown panel', { [KEYS.countdowns]: FOUR }, async (h) => {
      await openCountdowns(h);
      await h.page.click('.countdown-del');
    }, '#countdown-cancel', 'body', async (h) => assert.deepEqual(await storedNames(h), ['旧1', '旧2', '旧3', '旧4'])],
    ['完成 of the countdown panel', {}, openCountdowns, '#countdown-close', 'body'],
    ['取消 of the city panel', {}, (h) => h.page.click('#weather-chip'), '#locate-cancel', 'weather-chip'],
    ['恢复自动定位', { [KEYS.location]: HANGZHOU }, (h) => h.page.click('#weather-chip'), '#locate-auto', 'weather-chip',
      async (h) => assert.equal((await h.storage())[KEYS.location], undefined)],
    ['a city result', {}, async (h) => {
      await h.page.click('#weather-chip');
      await h.page.evaluate((results) => renderCityResults(results), CITY);
    }, '.locator-result', 'weather-chip', async (h) => assert.equal(JSON.parse((await h.storage())[KEYS.location]).city, '上海')],
    ['取消 of the font panel', {}, fontPanel, '#font-cancel', 'body'],
    ['完成 of the font panel', {}, fontPanel, '#font-close', 'body'],
  ];
  for (const [what, storage, setup, control, focus, done] of DROPPED) {
    test(`a double-click on ${what} closes its panel and does not reach the card`, async () => {
      const h = await session.newPage({ time: TODAY, storage });
      await flush(h);
      await setup(h);
      await h.clearCalls();
      const spot = await at(h, control);
      await h.page.mouse.dblclick(...spot);
      await flush(h);
      assert.deepEqual(await openPanels(h), []);
      assert.equal(await drags(h), 0, 'no drag from the second press');
      assert.equal(await focused(h), focus);
      if (done) await done(h);
      // A new press there, once the double-click is over, does what a press there does: it drags, or
      // opens the city panel on the weather chip.
      const onChip = await h.page.evaluate(([x, y]) => Boolean(document.elementFromPoint(x, y).closest('.chip-action')), spot);
      await h.page.mouse.click(...spot);
      await flush(h);
      assert.equal(await drags(h), onChip ? 0 : 1);
      assert.deepEqual(await openPanels(h), onChip ? ['locator'] : []);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }
});

describe('an opened panel keeps the focus in its first field, whatever the click count', () => {
  // opener, storage, what the menu must show first, the panel, its first field
  const OPENERS = [
    ['the weather chip', '#weather-chip', { [KEYS.location]: HANGZHOU }, false, 'locator', 'city-input'],
    ['设置城市…', '#set-city', { [KEYS.location]: HANGZHOU }, true, 'locator', 'city-input'],
    ['倒计时设置…', '#set-countdowns', { [KEYS.countdowns]: FOUR }, true, 'countdown-panel', 'countdown-name'],
    ['时间字体…', '#set-font', {}, true, 'font-panel', 'font-option dseg'],
    ['时间字体… with mono in force', '#set-font', { [KEYS.font]: 'mono' }, true, 'font-panel', 'font-option mono'],
  ];
  for (const [name, opener, storage, fromMenu, panel, field] of OPENERS) {
    for (const clickCount of [2, 3]) {
      test(`${name}, ${clickCount} clicks`, async () => {
        const h = await session.newPage({ time: TODAY, storage });
        await flush(h);
        if (fromMenu) await openMenu(h);
        // The part of the item inside the menu: the lower items are partly scrolled out of it.
        const spot = await h.page.evaluate((sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          const bottom = Math.min(r.bottom, document.getElementById('widget').getBoundingClientRect().bottom - 4);
          return { x: r.x + r.width / 2, y: (r.top + bottom) / 2 };
        }, opener);
        await h.page.mouse.click(spot.x, spot.y, { clickCount });
        await flush(h);
        assert.deepEqual(await openPanels(h), [panel]);
        assert.equal(await focused(h), field);
        if (panel === 'locator') {
          // Typing and Enter search for the city; they must not go to 恢复自动定位.
          await h.clearCalls();
          await h.page.keyboard.type('shanghai');
          await h.page.keyboard.press('Enter');
          await flush(h);
          assert.equal(await h.page.inputValue('#city-input'), 'shanghai');
          assert.deepEqual(await h.callNames(), [], 'no location lookup');
          assert.equal((await h.storage())[KEYS.location], HANGZHOU, 'the chosen city stays');
        } else if (panel === 'countdown-panel') {
          await h.page.keyboard.type('生日');
          assert.equal(await h.page.inputValue('#countdown-name'), '生日');
        }
        await h.close();
      });
    }
  }

  test('opened with one click or from the keyboard, each panel focuses its first field', async () => {
    const CASES = [
      // menu item, storage, focused afterwards
      ['#set-font', {}, 'font-option dseg'],
      ['#set-font', { [KEYS.font]: 'mono' }, 'font-option mono'],
      ['#set-city', {}, 'city-input'],
      ['#set-countdowns', {}, 'countdown-name'],
    ];
    for (const [item, storage, field] of CASES) {
      for (const how of ['click', 'Enter', 'Space']) {
        const h = await session.newPage({ time: TODAY, storage });
        await openMenu(h);
        if (how === 'click') await h.page.click(item);
        else {
          await h.page.focus(item);
          await h.page.keyboard.press(how === 'Space' ? ' ' : 'Enter');
        }
        assert.equal(await focused(h), field, `${item} ${how} ${JSON.stringify(storage)}`);
        assert.equal((await h.storage())[KEYS.font], storage[KEYS.font], 'the key chose no face');
        await h.close();
      }
    }
  });
});

describe('添加 pressed again at once', () => {
  const CASES = [
    // how the press repeats, entries added
    ['a double-click', (h) => h.page.click('#countdown-add', { clickCount: 2 })],
    ['a triple-click', (h) => h.page.click('#countdown-add', { clickCount: 3 })],
    ['a held Enter', async (h) => {
      await h.page.focus('#countdown-date');
      await h.page.keyboard.down('Enter');
      await h.page.keyboard.down('Enter'); // the key's auto-repeat
      await h.page.keyboard.up('Enter');
    }],
  ];
  for (const [how, press] of CASES) {
    test(`${how} adds once and leaves the emptied form without a complaint`, async () => {
      const h = await session.newPage({ time: TODAY });
      await openCountdowns(h);
      await h.page.fill('#countdown-name', '生日');
      await h.page.fill('#countdown-date', '2025-05-01');
      await press(h);
      assert.deepEqual(await storedNames(h), ['生日']);
      assert.deepEqual(await hints(h), []);
      assert.equal(await focused(h), 'countdown-name');
      await h.close();
    });
  }

  test('a new press on the emptied form still says what is missing', async () => {
    const h = await session.newPage({ time: TODAY });
    await openCountdowns(h);
    await h.page.click('#countdown-add', { clickCount: 2 });
    assert.deepEqual(await hints(h), ['请输入名称和日期'], 'the first click of the two');
    await h.page.fill('#countdown-name', '生日');
    await h.page.fill('#countdown-date', '2025-05-01');
    await h.page.click('#countdown-add');
    await h.page.click('#countdown-add');
    assert.deepEqual(await hints(h), ['请输入名称和日期']);
    await h.close();
  });
});

describe('a held Enter or Space presses only what it went down on', () => {
  // The key's auto-repeat: more presses with the repeat flag before it is let go.
  async function hold(h, key) {
    for (let i = 0; i < 3; i++) await h.page.keyboard.down(key);
    await h.page.keyboard.up(key);
  }
  const onDay = async (h) => {
    await openCountdowns(h);
    await h.page.fill('#countdown-name', '生日');
    await h.page.focus('#countdown-date');
    await h.page.keyboard.press('ArrowDown');
    await h.page.keyboard.press('ArrowDown'); // into the days, on today
    await h.page.keyboard.press('ArrowRight');
  };
  const CASES = [
    // what, setup, key, the date field afterwards, the calendar's title (null: closed), focused
    ['Enter on a calendar day', onDay, 'Enter', '2025-03-08', null, 'countdown-date'],
    ['Space on a calendar day', onDay, ' ', '2025-03-08', null, 'countdown-date'],
    // The repeats on the control itself still count.
    ['Enter on ›', async (h) => {
      await openCountdowns(h);
      await h.page.click('#countdown-date');
      await h.page.focus('#date-picker-next');
    }, 'Enter', '', '2025年6月', 'date-picker-next'],
  ];
  for (const [what, setup, key, value, title, field] of CASES) {
    test(what, async () => {
      const h = await session.newPage({ time: TODAY });
      await setup(h);
      await hold(h, key);
      assert.equal(await h.page.inputValue('#countdown-date'), value);
      assert.equal(await h.hidden('date-picker') ? null : await h.text('date-picker-title'), title);
      assert.equal(await focused(h), field);
      assert.deepEqual(await storedNames(h), [], 'nothing added');
      assert.deepEqual(await hints(h), []);
      await h.close();
    });
  }
});

describe('keys that an input method composes with are not the page\'s', () => {
  // Real compositions through the browser's input-method interface, and keys marked as processed by an
  // input method (keyCode 229), the form some engines give an Enter or Escape that ends a composition.
  // A key during a composition of `typed` that ends with `committed`, or the key marked as processed.
  async function withKey(h, cdp, { key, code, keyCode }, composing, [typed, committed] = NAME) {
    if (composing === 'composition') {
      await cdp.send('Input.imeSetComposition', { text: typed, selectionStart: typed.length, selectionEnd: typed.length });
    }
    const vk = composing === 'keyCode 229' ? 229 : keyCode;
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key, code, windowsVirtualKeyCode: vk });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: vk });
    if (composing === 'composition') await cdp.send('Input.insertText', { text: committed });
  }
  // Pinyin that becomes a name; a date typed into the composition, as it stands in the field meanwhile.
  const NAME = ['shengri', '生日'];
  const DATE = ['2025-05-01', '2025-05-01'];
  const ENTER = { key: 'Enter', code: 'Enter', keyCode: 13 };
  const ESCAPE = { key: 'Escape', code: 'Escape', keyCode: 27 };
  const DOWN = { key: 'ArrowDown', code: 'ArrowDown', keyCode: 40 };
  const countdowns = async (h) => {
    await openCountdowns(h);
    await h.page.fill('#countdown-date', '2025-05-01');
  };
  const CASES = [
    // what, setup, field, key, composition, state that must not change
    ['Enter in the countdown name', countdowns, '#countdown-name', ENTER, NAME, async (h) => {
      assert.deepEqual(await storedNames(h), []);
      assert.deepEqual(await hints(h), []);
    }],
    ['Enter in the countdown date', async (h) => {
      await countdowns(h);
      await h.page.fill('#countdown-name', '生日');
      await h.page.fill('#countdown-date', '');
    }, '#countdown-date', ENTER, DATE, async (h) => {
      assert.deepEqual(await storedNames(h), []);
      assert.deepEqual(await hints(h), []);
    }],
    ['Escape in the countdown panel', countdowns, '#countdown-name', ESCAPE, NAME,
      async (h) => assert.deepEqual(await openPanels(h), ['countdown-panel'])],
    ['Escape with the calendar open', async (h) => {
      await countdowns(h);
      await h.page.click('#countdown-date');
      await h.page.fill('#countdown-date', '');
    }, '#countdown-date', ESCAPE, DATE, async (h) => {
      assert.equal(await h.hidden('date-picker'), false);
      assert.deepEqual(await openPanels(h), ['countdown-panel']);
    }],
    ['ArrowDown in the countdown date', async (h) => {
      await countdowns(h);
      await h.page.fill('#countdown-date', '');
    }, '#countdown-date', DOWN, DATE, async (h) => assert.equal(await h.hidden('date-picker'), true)],
    ['Escape in the city panel', (h) => h.page.click('#weather-chip'), '#city-input', ESCAPE, ['hangzhou', '杭州'],
      async (h) => assert.deepEqual(await openPanels(h), ['locator'])],
    ['Enter in the city panel', async (h) => {
      await h.page.click('#weather-chip');
      await h.page.fill('#city-input', 'hang');
    }, '#city-input', ENTER, ['zhou', '州'],
    async (h) => assert.equal(await h.page.$eval('#locator-results', (e) => e.textContent), '输入城市名搜索')],
  ];
  for (const [what, setup, field, key, composition, unchanged] of CASES) {
    for (const composing of ['composition', 'keyCode 229']) {
      test(`${what}, ${composing}`, async () => {
        const h = await session.newPage({ time: TODAY });
        const cdp = await h.page.context().newCDPSession(h.page);
        await setup(h);
        await h.page.focus(field);
        await withKey(h, cdp, key, composing, composition);
        await flush(h);
        await unchanged(h);
        if (composing === 'composition') {
          assert.ok((await h.page.inputValue(field)).endsWith(composition[1]), 'the composition is committed');
        }
        await h.close();
      });
    }
  }

  test('the same keys act again once the composition has ended', async () => {
    const h = await session.newPage({ time: TODAY });
    const cdp = await h.page.context().newCDPSession(h.page);
    await countdowns(h);
    await h.page.focus('#countdown-name');
    await withKey(h, cdp, ENTER, 'composition');
    await h.page.keyboard.press('Enter');
    assert.deepEqual(await storedNames(h), ['生日']);
    await h.page.keyboard.press('Escape');
    assert.deepEqual(await openPanels(h), []);
    await h.close();
  });
});
