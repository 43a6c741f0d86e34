// One today for the whole page: the card, the countdown list, the date field's lower bound and the
// calendar all take the corrected time (the system clock plus the network offset, and minus a step of
// the system clock the host has not yet measured), however far off the system clock is.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';
import { openCountdownPanel as openPanel, storedDates, countdownHints as hints } from './countdown-panel.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const DAY = 86400000;
const listRows = (h) => h.page.$$eval('#countdown-list .countdown-item', (lis) => lis.map((li) => li.textContent));

async function tryAdd(h, name, date) {
  await h.page.fill('#countdown-name', name);
  await h.page.fill('#countdown-date', date);
  await h.page.press('#countdown-date', 'Enter');
}

describe('the card, the list, the field and the calendar share one today', () => {
  const CASES = [
    // name, system clock, how the offset comes: stored, the host's answer, or a step of the system
    // clock the host has not answered yet; the card's date line, today, the calendar's first month
    ['the system clock a day behind', '2026-12-20T10:00:00', { answer: DAY },
      '2026年12月21日 星期一', '2026-12-21', '2026年12月'],
    ['the system clock a day ahead', '2026-12-22T10:00:00', { answer: -DAY },
      '2026年12月21日 星期一', '2026-12-21', '2026年12月'],
    ['a dead clock battery: 400 days behind', '2026-12-20T10:00:00', { answer: 400 * DAY },
      '2028年1月24日 星期一', '2028-01-24', '2028年1月'],
    ['a stored offset, the host not answering', '2026-12-31T20:00:00', { stored: 5 * 3600000 },
      '2027年1月1日 星期五', '2027-01-01', '2027年1月'],
    ['the system clock set back a day while the page runs', '2026-12-21T10:00:00', { step: -DAY },
      '2026年12月21日 星期一', '2026-12-21', '2026年12月'],
  ];
  for (const [name, time, { answer, stored, step }, card, today, month] of CASES) {
    test(name, async () => {
      const h = await session.newPage({
        time,
        storage: stored === undefined ? {} : { 'zentick:clock-offset': String(stored) },
        answers: {
          ntp_offset: answer !== undefined ? { value: answer } : stored !== undefined ? { hang: true }
            : [{ value: 0 }, { hang: true }],
        },
      });
      await flush(h);
      await h.page.clock.runFor(1000);
      if (step !== undefined) {
        await h.page.clock.setSystemTime((await h.page.evaluate(() => Date.now())) + step);
        await h.page.clock.runFor(1000);
      }
      assert.ok((await h.text('date')).startsWith(card), await h.text('date'));
      await openPanel(h);
      assert.equal(await h.attr('countdown-date', 'min'), today, 'the field\'s lower bound');
      await h.page.click('#countdown-date');
      assert.equal(await h.text('date-picker-title'), month, 'the calendar opens at today\'s month');
      assert.deepEqual(await h.page.$$eval('.date-picker-day.today', (els) => els.map((e) => e.dataset.date)), [today]);
      assert.deepEqual(await h.page.$$eval('.date-picker-day:not([disabled])', (els) => els[0].dataset.date), today,
        'the first day offered');
      const yesterday = new Date(Date.parse(`${today}T00:00:00Z`) - DAY).toISOString().slice(0, 10);
      await tryAdd(h, '昨天', yesterday);
      assert.deepEqual(await hints(h), ['日期不能早于今天']);
      await tryAdd(h, '今天的事', today);
      assert.deepEqual(await hints(h), []);
      assert.deepEqual(await storedDates(h), [today]);
      assert.ok((await listRows(h)).includes('今天的事今天'), 'the list counts from the same today');
      await h.close();
    });
  }
});

// At midnight the calendar moves on with today. At a month's (or the year's) end the old month has no
// day left to offer: the calendar shows the new today's month, and the keyboard lands on the new today.
describe('the calendar over midnight', () => {
  const focused = (h) => h.page.evaluate(() => document.activeElement.dataset.date ?? document.activeElement.id);
  const offered = (h) => h.page.$$eval('.date-picker-day:not([disabled])', (els) => els.map((e) => e.dataset.date));
  const CASES = [
    // name, system clock, stored offset, the new today, its month
    ['within a month', '2026-12-16T23:59:58', 0, '2026-12-17', '2026年12月'],
    ['at a 30-day month\'s end', '2027-04-30T23:59:58', 0, '2027-05-01', '2027年5月'],
    ['at the end of February', '2027-02-28T23:59:58', 0, '2027-03-01', '2027年3月'],
    ['at the end of a leap February', '2028-02-29T23:59:58', 0, '2028-03-01', '2028年3月'],
    ['at the year\'s end', '2026-12-31T23:59:58', 0, '2027-01-01', '2027年1月'],
    ['at the corrected midnight, ahead of the system clock\'s', '2027-01-31T23:59:56', 2500, '2027-02-01', '2027年2月'],
  ];
  for (const [name, time, offset, today, month] of CASES) {
    for (const way of ['keyboard', 'mouse']) {
      test(`${name}, ${way}`, async () => {
        const h = await session.newPage({
          time,
          storage: { 'zentick:clock-offset': String(offset) },
          answers: { ntp_offset: { hang: true } },
        });
        await openPanel(h);
        await h.page.click('#countdown-date');
        if (way === 'keyboard') {
          await h.page.keyboard.press('ArrowDown');
          assert.notEqual(await focused(h), 'countdown-date', 'the keyboard is on a day');
        }
        await h.page.clock.runFor(3000);
        assert.equal(await h.text('date-picker-title'), month);
        assert.deepEqual(await h.page.$$eval('.date-picker-day.today', (els) => els.map((e) => e.dataset.date)), [today]);
        assert.equal((await offered(h))[0], today, 'today is the first day offered');
        assert.deepEqual(await h.page.$$eval('.date-picker-day[tabindex="0"]', (els) => els.map((e) => e.dataset.date)),
          [today], 'the day that takes Tab');
        if (way === 'keyboard') {
          assert.equal(await focused(h), today, 'the keyboard lands on the new today');
          await h.page.keyboard.press('ArrowRight');
          assert.equal(await focused(h), (await offered(h))[1], 'the arrows move on from it');
          await h.page.keyboard.press('ArrowLeft');
          await h.page.keyboard.press('Enter');
        } else {
          await h.page.click(`.date-picker-day[data-date="${today}"]`);
        }
        assert.equal(await h.page.inputValue('#countdown-date'), today);
        await h.close();
      });
    }
  }
});
