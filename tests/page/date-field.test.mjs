// The countdown panel's date field and its calendar: what typed or pasted text is read as, a refusal
// while the calendar is open, the calendar from the keyboard, its bounds, weekdays and day marks.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, WEATHER_AT_REST } from './harness.mjs';
import { openCountdownPanel as openPanel, storedDates, countdownHints as hints } from './countdown-panel.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const TODAY = '2026-12-16T10:00:00'; // a Wednesday
const INVALID = '日期无效，请按 年-月-日 填写';

const focusedId = (h) => h.page.evaluate(() => document.activeElement.dataset.date ?? document.activeElement.id);
const marked = (h) => h.page.$$eval('.date-picker-day[aria-selected="true"]', (els) => els.map((e) => e.textContent));

describe('typed or pasted, a form is read whole: stored as yyyy-mm-dd, or refused', () => {
  const CASES = [
    // text, date stored or hint shown
    ['2027 年 1 月 15 日', '2027-01-15'],
    ['   2027-12-31', '2027-12-31'],
    ['2026 年 12 月 31 日', '2026-12-31'],
    ['2027-12-31        ', '2027-12-31'],
    ['  2027 / 02 / 28  ', '2027-02-28'],
    // full-width digits and what a Chinese input method types for - / .
    ['２０２６-１２-３１', '2026-12-31'],
    ['２０２７－０１－０５', '2027-01-05'],
    ['2027。1。5', '2027-01-05'],
    ['2027、1、5', '2027-01-05'],
    ['2027年1月5号', '2027-01-05'],
    ['２０２７年１月５日', '2027-01-05'],
    ['2027．1．6', '2027-01-06'],
    ['2027／1／7', '2027-01-07'],
    ['２０２７０１０８', '2027-01-08'],
    ['\u30002027-1-9\u3000', '2027-01-09'],
    // a copied date's weekday in brackets and a midnight time of day say nothing more about the day
    ['2027年01月15日（周五）', '2027-01-15'],
    ['2027/1/15 00:00:00', '2027-01-15'],
    ['2027年1月15日(星期五)', '2027-01-15'],
    ['2027-01-15 （ 礼拜五 ）', '2027-01-15'],
    ['2027-01-15T00:00:00.000', '2027-01-15'],
    ['2027-1-15 0:00', '2027-01-15'],
    ['2027年1月15日00:00', '2027-01-15'],
    ['2027年1月15日 00:00（周五）', '2027-01-15'],
    ['2027年1月15日（周五） 00:00', '2027-01-15'],
    ['２０２７／１／１５　００：００：００', '2027-01-15'],
    ['20270115 00:00', '2027-01-15'],
    // any other time, or more than one weekday or time, is more than a date
    ['2027/1/15 08:30', INVALID],
    ['2027/1/15 00:00:01', INVALID],
    ['2027-01-15 12:00', INVALID],
    ['2027-01-15（周五）（周五）', INVALID],
    ['2027-01-15 00:00 00:00', INVALID],
    ['2027-01-15 (Fri)', INVALID],
    ['2027-01-15（明天）', INVALID],
    ['2027-01-1500:00', INVALID],
    // more than a date is no date, however the text starts
    ['2027-12-31  明天', INVALID],
    ['2027-01-15 到 2027-01-20', INVALID],
    ['20271231 0', INVALID],
    ['2027。13。5', INVALID],
    ['２０２６-１２-１５', '日期不能早于今天'],
    ['2026年12月15日（周二） 00:00', '日期不能早于今天'],
  ];
  const WAYS = [
    ['typed', (h, text) => h.page.keyboard.type(text)],
    ['pasted', async (h, text) => {
      await h.page.evaluate((t) => navigator.clipboard.writeText(t), text);
      await h.page.keyboard.press('Control+V');
    }],
  ];
  for (const [way, enter] of WAYS) {
    test(way, async () => {
      const h = await session.newPage({ time: TODAY });
      await h.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.baseURL });
      await openPanel(h);
      const wanted = [];
      for (const [text, expected] of CASES) {
        await h.page.fill('#countdown-name', '名字');
        await h.page.fill('#countdown-date', '');
        await h.page.focus('#countdown-date');
        await enter(h, text);
        assert.equal(await h.page.inputValue('#countdown-date'), text, `${way}: the field holds the whole text`);
        await h.page.keyboard.press('Enter');
        if (/^\d{4}-/.test(expected)) {
          wanted.push(expected);
          assert.deepEqual(await hints(h), [], `${way} ${text}`);
        } else {
          assert.deepEqual(await hints(h), [expected], `${way} ${text}`);
          // A text that names no day stays as it was; a day in the past reads in the one form.
          assert.equal(await h.page.inputValue('#countdown-date'), expected === INVALID ? text : '2026-12-15');
        }
        assert.deepEqual(await storedDates(h), wanted, `${way} ${text}`);
      }
      await h.close();
    });
  }
});

test('a refusal with the calendar open shows its hint in sight: the calendar closes first', async () => {
  const h = await session.newPage({ time: TODAY });
  await openPanel(h);
  const CASES = [
    // name, date text, hint
    ['名字', '2027-02-30', INVALID],
    ['名字', '2026-12-15', '日期不能早于今天'],
    ['名字', '2027/1', INVALID],
    ['', '2027-01-05', '请输入名称'],
    ['名字', '', '请选择日期'],
    ['', '', '请输入名称和日期'],
  ];
  for (const [name, date, expected] of CASES) {
    await h.page.fill('#countdown-name', name);
    await h.page.fill('#countdown-date', '');
    await h.page.click('#countdown-date');
    await h.page.keyboard.type(date);
    assert.equal(await h.hidden('date-picker'), false, 'the calendar is open');
    await h.page.keyboard.press('Enter');
    const seen = await h.page.evaluate(() => {
      const hint = document.querySelector('#countdown-panel .countdown-hint');
      if (!hint) return null;
      const r = hint.getBoundingClientRect();
      return { text: hint.textContent, onTop: document.elementFromPoint(r.x + 4, r.y + r.height / 2) === hint };
    });
    assert.deepEqual(seen, { text: expected, onTop: true }, `${name} ${date}`);
    assert.equal(await h.hidden('date-picker'), true);
    assert.equal(await focusedId(h), 'countdown-date', 'the focus stays in the field');
  }
  assert.deepEqual(await storedDates(h), []);
  await h.close();
});

describe('the calendar from the keyboard', () => {
  // From the field: the first ArrowDown opens the calendar, the second takes the keyboard to its days.
  const CASES = [
    // name, field text, keys, focused day, month shown
    ['starts on today', '', [], '2026-12-16', '2026年12月'],
    ['starts on the field\'s day', '2027-03-10', [], '2027-03-10', '2027年3月'],
    ['a day, a week on', '', ['ArrowRight', 'ArrowDown'], '2026-12-24', '2026年12月'],
    ['no day before today', '', ['ArrowLeft', 'ArrowUp', 'PageUp', 'Shift+PageUp'], '2026-12-16', '2026年12月'],
    ['Home: the week\'s Monday', '2027-03-10', ['Home'], '2027-03-08', '2027年3月'],
    ['End: the week\'s Sunday, across the month\'s end', '2027-03-31', ['End'], '2027-04-04', '2027年4月'],
    ['PageDown keeps the day where the month has it', '2027-01-31', ['PageDown'], '2027-02-28', '2027年2月'],
    ['PageUp', '2027-03-31', ['PageUp'], '2027-02-28', '2027年2月'],
    ['Shift+PageDown: a year on', '2028-02-29', ['Shift+PageDown'], '2029-02-28', '2029年2月'],
    ['into the next month', '2027-01-31', ['ArrowRight'], '2027-02-01', '2027年2月'],
    ['no day after 9999-12-31', '9999-12-30',
      ['ArrowRight', 'ArrowRight', 'ArrowDown', 'End', 'PageDown', 'Shift+PageDown'], '9999-12-31', '9999年12月'],
  ];
  for (const [name, text, keys, day, month] of CASES) {
    test(name, async () => {
      const h = await session.newPage({ time: TODAY });
      await openPanel(h);
      await h.page.fill('#countdown-date', text);
      await h.page.press('#countdown-date', 'ArrowDown');
      await h.page.keyboard.press('ArrowDown');
      for (const key of keys) await h.page.keyboard.press(key);
      assert.equal(await focusedId(h), day);
      assert.equal(await h.text('date-picker-title'), month);
      // One day of the grid takes Tab: the focused one.
      assert.deepEqual(await h.page.$$eval('.date-picker-day[tabindex="0"]', (els) => els.map((e) => e.dataset.date)), [day]);
      await h.close();
    });
  }

  test('Enter or Space picks the day; Escape leaves the calendar for the field', async () => {
    const h = await session.newPage({ time: TODAY });
    await openPanel(h);
    for (const [key, picked] of [['Enter', '2026-12-17'], [' ', '2026-12-18']]) {
      await h.page.press('#countdown-date', 'ArrowDown');
      await h.page.keyboard.press('ArrowDown');
      await h.page.keyboard.press('ArrowRight');
      await h.page.keyboard.press(key === ' ' ? 'Space' : key);
      assert.equal(await h.page.inputValue('#countdown-date'), picked);
      assert.equal(await h.hidden('date-picker'), true);
      assert.equal(await focusedId(h), 'countdown-date');
    }
    await h.page.keyboard.press('ArrowDown');
    await h.page.keyboard.press('ArrowDown');
    assert.equal(await focusedId(h), '2026-12-18', 'back on the picked day');
    await h.page.keyboard.press('Escape');
    assert.deepEqual([await h.hidden('date-picker'), await h.hidden('countdown-panel'), await focusedId(h)],
      [true, false, 'countdown-date']);
    await h.page.fill('#countdown-name', '键盘');
    await h.page.press('#countdown-date', 'Enter');
    assert.deepEqual(await storedDates(h), ['2026-12-18']);
    await h.close();
  });

  test('Tab goes from the field into the calendar and on out of it; the grid has rows of cells', async () => {
    const h = await session.newPage({ time: TODAY });
    await openPanel(h);
    await h.page.click('#countdown-date');
    const order = [];
    for (let i = 0; i < 3; i++) {
      await h.page.keyboard.press('Tab');
      order.push([await focusedId(h), await h.hidden('date-picker')]);
    }
    // ‹ is off in the month of today.
    assert.deepEqual(order, [['date-picker-next', false], ['2026-12-16', false], ['countdown-add', true]]);
    await h.page.click('#countdown-date');
    await h.page.keyboard.press('Tab');
    await h.page.keyboard.press('Tab');
    await h.page.keyboard.press('Shift+Tab');
    await h.page.keyboard.press('Shift+Tab');
    assert.deepEqual([await focusedId(h), await h.hidden('date-picker')], ['countdown-date', false]);
    const grid = await h.page.evaluate(() => {
      const g = document.getElementById('date-picker-grid');
      return {
        role: g.getAttribute('role'),
        label: document.getElementById(g.getAttribute('aria-labelledby')).textContent,
        rows: [...g.children].map((r) =>
          `${r.getAttribute('role')}:${[...r.children].map((c) => c.getAttribute('role')).join(',')}`),
      };
    });
    assert.equal(grid.role, 'grid');
    assert.equal(grid.label, '2026年12月');
    const cells = (role) => `row:${Array(7).fill(role).join(',')}`;
    assert.deepEqual(grid.rows, [cells('columnheader'), ...Array(5).fill(cells('gridcell'))]);
    await h.close();
  });
});

describe('the calendar\'s bounds, weekdays and marks', () => {
  test('the mark follows the field\'s text as it is typed, none while it names no day', async () => {
    const h = await session.newPage({ time: TODAY });
    await openPanel(h);
    await h.page.click('#countdown-date');
    const STEPS = [
      // keys, month shown, days marked
      ['2027-02-3', '2027年2月', ['3']],
      ['0', '2027年2月', []],
      ['Backspace', '2027年2月', ['3']],
      ['Backspace', '2027年2月', []],
      ['28', '2027年2月', ['28']],
      ['x', '2027年2月', []],
    ];
    for (const [keys, month, days] of STEPS) {
      if (keys === 'Backspace') await h.page.keyboard.press('Backspace');
      else await h.page.keyboard.type(keys);
      assert.deepEqual([await h.text('date-picker-title'), await marked(h)], [month, days],
        `after ${keys}: ${await h.page.inputValue('#countdown-date')}`);
    }
    await h.close();
  });

  test('› stops at 9999年12月', async () => {
    const h = await session.newPage({ time: TODAY });
    await openPanel(h);
    await h.page.fill('#countdown-date', '9999-11-15');
    await h.page.click('#countdown-date');
    assert.equal(await h.page.$eval('#date-picker-next', (e) => e.disabled), false);
    await h.page.click('#date-picker-next');
    await h.page.click('#date-picker-next', { force: true });
    assert.equal(await h.text('date-picker-title'), '9999年12月');
    assert.equal(await h.page.$eval('#date-picker-next', (e) => e.disabled), true);
    await h.page.click('.date-picker-day >> text="31"');
    assert.equal(await h.page.inputValue('#countdown-date'), '9999-12-31');
    await h.close();
  });

  describe('weekdays and month lengths in every year the field can name', () => {
    const CASES = [
      // field text, month shown, column of day 1 (Monday 0), days, a day's data-date
      ['0000-02-10', '0年2月', 1, 29, '0000-02-29'],
      ['0001-01-01', '1年1月', 0, 31, '0001-01-31'],
      ['0050-06-01', '50年6月', 2, 30, '0050-06-30'],
      ['0099-12-01', '99年12月', 1, 31, '0099-12-31'],
      ['0100-02-01', '100年2月', 0, 28, '0100-02-28'],
      ['2027-03-01', '2027年3月', 0, 31, '2027-03-31'],
      ['9999-12-01', '9999年12月', 2, 31, '9999-12-31'],
    ];
    for (const [text, month, column, length, last] of CASES) {
      test(text, async () => {
        const h = await session.newPage({ time: TODAY });
        await openPanel(h);
        await h.page.fill('#countdown-date', text);
        await h.page.click('#countdown-date');
        const got = await h.page.evaluate(() => {
          const days = [...document.querySelectorAll('.date-picker-day')];
          const first = days[0];
          return {
            month: document.getElementById('date-picker-title').textContent,
            column: [...first.parentElement.children].indexOf(first),
            length: days.length,
            last: days[days.length - 1].dataset.date,
          };
        });
        assert.deepEqual(got, { month, column, length, last });
        await h.close();
      });
    }
  });

  test('over midnight the calendar and the field\'s lower bound move on to the new day', async () => {
    const h = await session.newPage({ time: '2026-12-16T23:59:58' });
    await openPanel(h);
    await h.page.click('#countdown-date');
    const day = (d) => h.page.$eval(`.date-picker-day[data-date="${d}"]`, (e) => [e.disabled, e.classList.contains('today')]);
    assert.deepEqual(await day('2026-12-16'), [false, true]);
    await h.page.keyboard.press('ArrowDown');
    assert.equal(await focusedId(h), '2026-12-16');
    await h.page.clock.runFor(3000);
    assert.equal(await focusedId(h), '2026-12-17', 'the keyboard\'s day moves on with the calendar');
    assert.equal(await h.attr('countdown-date', 'min'), '2026-12-17');
    assert.deepEqual(await day('2026-12-16'), [true, false]);
    assert.deepEqual(await day('2026-12-17'), [false, true]);
    await h.page.click('.date-picker-day[data-date="2026-12-16"]', { force: true });
    assert.equal(await h.page.inputValue('#countdown-date'), '', 'yesterday is not taken');
    await h.page.keyboard.press('ArrowDown');
    await h.page.focus('#countdown-date');
    await h.page.keyboard.press('ArrowDown');
    await h.page.keyboard.press('ArrowLeft');
    assert.equal(await focusedId(h), '2026-12-17', 'nor reached from the keyboard');
    await h.close();
  });
});
