// The keyboard reaches what the mouse does: the weather chip by Tab, the menu by Shift+F10 or the
// context-menu key, its items by the arrows, and the focus goes back where it was when the menu or a
// panel closes; after 删除 it goes on to the next row.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const TODAY = '2025-03-07T09:00:00';
const ITEMS = ['toggle-top', 'toggle-seconds', 'toggle-lock', 'toggle-autostart', 'set-font', 'set-city',
  'set-countdowns', 'refresh-weather', 'quit'];
const focused = (h) => h.page.evaluate(() => {
  const e = document.activeElement;
  return e.id || (e.dataset.font ? `font-option ${e.dataset.font}` : e.dataset.id ? `del ${e.dataset.id}` : e.tagName.toLowerCase());
});
const openPanels = (h) => h.page.$$eval('.locator', (els) => els.filter((e) => !e.hidden).map((e) => e.id));
const press = async (h, ...keys) => {
  for (const key of keys) await h.page.keyboard.press(key);
  await flush(h);
};

async function fresh(storage = {}) {
  const h = await session.newPage({ time: TODAY, storage });
  await flush(h);
  return h;
}

describe('the card', () => {
  test('Tab on a fresh card reaches the weather chip, and no hidden control', async () => {
    const h = await fresh();
    assert.equal(await focused(h), 'body');
    await press(h, 'Tab');
    assert.equal(await focused(h), 'weather-chip');
    await press(h, 'Tab');
    assert.notEqual(await focused(h), 'weather-chip');
    assert.equal(await h.page.evaluate(() => document.activeElement.closest('[hidden]')), null);
    await h.close();
  });

  for (const key of ['Enter', 'Space']) {
    test(`${key} on the weather chip opens the city panel; Escape brings the focus back to the chip`, async () => {
      const h = await fresh();
      await press(h, 'Tab', key);
      assert.deepEqual(await openPanels(h), ['locator']);
      assert.equal(await focused(h), 'city-input');
      assert.equal(await h.page.inputValue('#city-input'), '', 'the key typed nothing');
      await press(h, 'Escape');
      assert.deepEqual(await openPanels(h), []);
      assert.equal(await focused(h), 'weather-chip');
      await h.close();
    });
  }
});

describe('the menu from the keyboard', () => {
  const OPENERS = [
    // keys, where the focus is before
    ['Shift+F10', 'body'],
    ['ContextMenu', 'body'],
    ['Shift+F10', 'weather-chip'],
    ['ContextMenu', 'weather-chip'],
  ];
  for (const [key, from] of OPENERS) {
    test(`${key} with the focus on ${from} opens it on its first item; Escape gives the focus back`, async () => {
      const h = await fresh();
      if (from === 'weather-chip') await press(h, 'Tab');
      await press(h, key);
      assert.equal(await h.hidden('menu'), false);
      assert.equal(await focused(h), 'toggle-top');
      await press(h, 'Escape');
      assert.equal(await h.hidden('menu'), true);
      assert.equal(await focused(h), from);
      await h.close();
    });
  }

  test('the arrows move through every item and wrap; Home and End go to the ends', async () => {
    const h = await fresh();
    await press(h, 'Shift+F10');
    const seen = [await focused(h)];
    for (let i = 0; i < ITEMS.length; i++) {
      await press(h, 'ArrowDown');
      seen.push(await focused(h));
    }
    assert.deepEqual(seen, [...ITEMS, ITEMS[0]]);
    await press(h, 'ArrowUp');
    assert.equal(await focused(h), 'quit', 'up from the first wraps to the last');
    // The last item lies below the menu's fold: the focus scrolls it into view.
    const inView = await h.page.evaluate(() => {
      const menu = document.getElementById('menu').getBoundingClientRect();
      const item = document.getElementById('quit').getBoundingClientRect();
      return item.top >= menu.top - 0.5 && item.bottom <= menu.bottom + 0.5;
    });
    assert.equal(inView, true);
    await press(h, 'Home');
    assert.equal(await focused(h), 'toggle-top');
    await press(h, 'End');
    assert.equal(await focused(h), 'quit');
    await h.close();
  });

  const TABS = [
    // the item the focus is on, the key
    ['quit', 'Tab'],
    ['toggle-top', 'Tab'],
    ['toggle-top', 'Shift+Tab'],
  ];
  for (const [item, key] of TABS) {
    test(`${key} on ${item} closes the menu and the focus goes back where it was`, async () => {
      const h = await fresh();
      await press(h, 'Tab', 'ContextMenu');
      if (item === 'quit') await press(h, 'End');
      await press(h, key);
      assert.equal(await h.hidden('menu'), true);
      assert.equal(await focused(h), 'weather-chip');
      await h.close();
    });
  }

  test('Enter chooses: a checkbox item flips and keeps the menu, a panel item opens its panel', async () => {
    const h = await fresh();
    await press(h, 'Shift+F10', 'ArrowDown', 'Enter');
    assert.equal(await h.attr('toggle-seconds', 'aria-checked'), 'false');
    assert.equal(await h.hidden('menu'), false);
    assert.equal(await focused(h), 'toggle-seconds');
    await press(h, 'End', 'ArrowUp', 'Enter');
    assert.equal(await focused(h), 'refresh-weather', '刷新天气 keeps the menu');
    await press(h, 'ArrowUp', 'ArrowUp', 'ArrowUp', 'Enter');
    assert.deepEqual(await openPanels(h), ['font-panel']);
    assert.equal(await h.hidden('menu'), true);
    assert.equal(await focused(h), 'font-option dseg');
    // The panel gives the focus back to where it was before the menu opened.
    await press(h, 'Escape');
    assert.equal(await focused(h), 'body');
    await h.close();
  });

  test('no menu from the keyboard while a panel is open', async () => {
    const h = await fresh();
    await press(h, 'Tab', 'Enter', 'Shift+F10');
    assert.equal(await h.hidden('menu'), true);
    assert.equal(await focused(h), 'city-input');
    await h.close();
  });
});

describe('删除 from the keyboard', () => {
  const three = JSON.stringify([['a', '2025-04-01'], ['b', '2025-05-01'], ['c', '2025-06-01']]
    .map(([id, date]) => ({ id, name: `事${id}`, date })));
  const one = JSON.stringify([{ id: 'a', name: '事a', date: '2025-04-01' }]);
  const CASES = [
    // stored, the row whose 删除 is pressed (0 = first), the focus afterwards
    ['the first of three', three, 0, 'del b'],
    ['the middle of three', three, 1, 'del c'],
    ['the last of three', three, 2, 'del b'],
    ['the only one', one, 0, 'countdown-name'],
  ];
  for (const [what, stored, row, after] of CASES) {
    for (const key of ['Enter', 'Space']) {
      test(`${key} on ${what}: the focus goes to ${after}`, async () => {
        const h = await fresh({ 'zentick:countdowns': stored });
        await h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
        await h.page.click('#set-countdowns');
        await h.page.focus(`.countdown-manage-row:nth-child(${row + 1}) .countdown-del`);
        await press(h, key);
        assert.equal(await focused(h), after);
        assert.equal(await h.page.$$eval('.countdown-manage-row', (rows) => rows.length),
          JSON.parse(stored).length - 1);
        await h.close();
      });
    }
  }
});

describe('an open panel keeps the keyboard off the card it covers', () => {
  const PANELS = [
    // how it opens, its first field
    ['the city panel', (h) => press(h, 'Tab', 'Enter'), 'city-input'],
    ['the countdown panel', (h) => press(h, 'Shift+F10', 'End', 'ArrowUp', 'ArrowUp', 'Enter'), 'countdown-name'],
    ['the font panel', (h) => press(h, 'Shift+F10', 'End', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'Enter'),
      'font-option dseg'],
  ];
  for (const [what, open, field] of PANELS) {
    test(`${what}: Tab and Shift+Tab never land on the weather chip; closed, the chip is reached again`, async () => {
      const h = await fresh();
      await open(h);
      assert.equal(await focused(h), field);
      const seen = [];
      for (const key of ['Shift+Tab', 'Shift+Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']) {
        await press(h, key);
        seen.push(await focused(h));
      }
      assert.equal(seen.includes('weather-chip'), false, seen.join(' '));
      await press(h, 'Escape');
      if (await focused(h) !== 'weather-chip') await press(h, 'Tab');
      assert.equal(await focused(h), 'weather-chip');
      await h.close();
    });
  }
});
