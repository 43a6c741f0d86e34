// The clock and calendar: cards, date line, lunar line and tag, tick alignment, offset sync.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const lines = async (h) => ({
  time: [await h.text('clock-hour'), await h.text('clock-minute'), await h.text('clock-seconds')].join(':'),
  date: await h.text('date'),
  lunar: await h.text('lunar-date'),
  tag: await h.text('lunar-tag'),
});

describe('date line, lunar line and tag', { concurrency: 4 }, () => {
  const CASES = [
    // local time (Asia/Shanghai), date line, lunar line, tag
    ['2025-03-07T09:05:03', '2025年3月7日 星期五 第10周 第66天', '农历二月初八日 乙巳蛇年 己卯月 乙亥日', ''],
    ['2021-01-01T00:00:00', '2021年1月1日 星期五 第53周 第1天', '农历冬月十八日 庚子鼠年 戊子月 己酉日', '元旦节'],
    ['2024-12-30T12:00:00', '2024年12月30日 星期一 第1周 第365天', null, null],
    ['2020-12-31T23:59:59', '2020年12月31日 星期四 第53周 第366天', null, null],
    ['2024-02-10T08:00:00', '2024年2月10日 星期六 第6周 第41天', '农历正月初一日 甲辰龙年 丙寅月 甲辰日', '春节'],
    // Gregorian festival before the lunar one
    ['2010-02-14T10:00:00', null, '农历正月初一日 庚寅虎年 戊寅月 乙未日', '情人节'],
    // New Year's Eve after a twelfth month of 29 days
    ['2025-01-28T18:00:00', '2025年1月28日 星期二 第5周 第28天', '农历腊月廿九日 甲辰龙年 丁丑月 丁酉日', '除夕'],
    // leap month: the name carries 闰 and its second day is not 龙头节
    ['2023-03-23T10:00:00', null, '农历闰二月初二日 癸卯兔年 乙卯月 庚辰日', ''],
    // solar term before any festival
    ['2015-03-21T10:00:00', null, null, '春分'],
    ['2019-02-04T10:00:00', null, null, '立春'],
    ['2020-06-25T10:00:00', null, null, '端午节'],
  ];
  for (const [time, date, lunar, tag] of CASES) {
    test(time, async () => {
      const h = await session.newPage({ time });
      const got = await lines(h);
      if (date !== null) assert.equal(got.date, date);
      if (lunar !== null) assert.equal(got.lunar, lunar);
      if (tag !== null) assert.equal(got.tag, tag);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }
});

test('cards show local hours, minutes and seconds through pad', async () => {
  for (const [time, shown] of [['2025-03-07T09:05:03', '09:05:03'], ['2025-03-07T00:00:00', '00:00:00'],
    ['2025-03-07T23:59:59.999', '23:59:59']]) {
    const h = await session.newPage({ time });
    assert.equal((await lines(h)).time, shown, time);
    await h.close();
  }
});

// Every figure of the date line depends only on the local calendar day, in every zone, also on the days
// daylight-saving time starts or ends (before and after the switch) and at the edges of the day.
const localDay = (dateLine) => {
  const [, y, m, d] = /^(\d+)年(\d+)月(\d+)日/.exec(dateLine);
  return `${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
};

describe('date figures in every time zone', { concurrency: 4 }, () => {
  const SWITCH_DAYS = [
    // zone, instants (UTC) on that local day, expected date line
    ['America/New_York', ['2025-03-09T05:00:00Z', '2025-03-09T06:59:59Z', '2025-03-09T07:00:00Z', '2025-03-10T03:59:59Z'],
      '2025年3月9日 星期日 第10周 第68天'],
    ['America/New_York', ['2025-11-02T04:00:00Z', '2025-11-02T05:30:00Z', '2025-11-02T06:30:00Z', '2025-11-03T04:59:59Z'],
      '2025年11月2日 星期日 第44周 第306天'],
    ['Europe/London', ['2025-03-30T00:00:00Z', '2025-03-30T01:00:00Z', '2025-03-30T22:59:59Z'],
      '2025年3月30日 星期日 第13周 第89天'],
    ['Europe/London', ['2025-10-25T23:00:00Z', '2025-10-26T00:30:00Z', '2025-10-26T01:30:00Z', '2025-10-26T23:59:59Z'],
      '2025年10月26日 星期日 第43周 第299天'],
    ['Australia/Lord_Howe', ['2025-04-05T13:00:00Z', '2025-04-05T14:59:59Z', '2025-04-05T15:15:00Z', '2025-04-06T13:29:59Z'],
      '2025年4月6日 星期日 第14周 第96天'],
    ['Australia/Lord_Howe', ['2025-10-04T13:30:00Z', '2025-10-04T15:29:59Z', '2025-10-04T15:30:00Z', '2025-10-05T12:59:59Z'],
      '2025年10月5日 星期日 第40周 第278天'],
    ['America/St_Johns', ['2025-03-09T03:30:00Z', '2025-03-09T05:30:00Z', '2025-03-10T02:29:59Z'],
      '2025年3月9日 星期日 第10周 第68天'],
    ['America/St_Johns', ['2025-11-02T02:30:00Z', '2025-11-02T04:45:00Z', '2025-11-02T05:15:00Z', '2025-11-03T03:29:59Z'],
      '2025年11月2日 星期日 第44周 第306天'],
    // Chile switches at midnight: 5 April has 25 hours, 7 September starts at 01:00.
    ['America/Santiago', ['2025-04-05T03:00:00Z', '2025-04-06T02:59:59Z', '2025-04-06T03:30:00Z', '2025-04-06T03:59:59Z'],
      '2025年4月5日 星期六 第14周 第95天'],
    ['America/Santiago', ['2025-09-07T04:00:00Z', '2025-09-08T02:59:59Z'], '2025年9月7日 星期日 第36周 第250天'],
    ['Pacific/Kiritimati', ['2024-12-30T10:00:00Z', '2024-12-31T09:59:59Z'], '2024年12月31日 星期二 第1周 第366天'],
    ['Pacific/Kiritimati', ['2024-12-31T10:00:00Z'], '2025年1月1日 星期三 第1周 第1天'],
    ['Asia/Shanghai', ['2020-12-31T16:00:00Z', '2021-01-01T15:59:59Z'], '2021年1月1日 星期五 第53周 第1天'],
  ];
  for (const [zone, instants, expected] of SWITCH_DAYS) {
    test(`${zone} ${expected}`, async () => {
      // The lunar line follows the same local day as in the kit's home zone.
      const shanghai = await session.newPage({ time: `${localDay(expected)}T12:00:00` });
      const lunar = await shanghai.text('lunar-date');
      await shanghai.close();
      await Promise.all(instants.map(async (instant) => {
        const h = await session.newPage({ time: instant, timezoneId: zone });
        const got = await lines(h);
        assert.equal(got.date, expected, `${zone} at ${instant}`);
        assert.equal(got.lunar, lunar, `lunar line ${zone} at ${instant}`);
        await h.close();
      }));
    });
  }

  test('the cards follow the zone across a switch', async () => {
    for (const [zone, instant, shown] of [
      ['America/New_York', '2025-11-02T05:30:00Z', '01:30:00'], // first 1:30 (EDT)
      ['America/New_York', '2025-11-02T06:30:00Z', '01:30:00'], // second 1:30 (EST)
      ['America/New_York', '2025-03-09T07:00:00Z', '03:00:00'],
      ['Australia/Lord_Howe', '2025-04-05T15:15:00Z', '01:45:00'],
      ['America/St_Johns', '2025-11-02T04:45:00Z', '01:15:00'],
    ]) {
      const h = await session.newPage({ time: instant, timezoneId: zone });
      assert.equal((await lines(h)).time, shown, `${zone} ${instant}`);
      await h.close();
    }
  });
});

test('without the calendar kit the lunar line reads 农历不可用 and the rest still works', async () => {
  const h = await session.newPage({ time: '2024-02-10T08:00:00', block: ['vendor/lunar.js'] });
  const got = await lines(h);
  assert.equal(got.date, '2024年2月10日 星期六 第6周 第41天');
  assert.equal(got.lunar, '农历不可用');
  assert.equal(got.tag, '');
  await h.page.clock.runFor(2000);
  assert.equal((await lines(h)).time, '08:00:02');
  assert.deepEqual(h.errors, []);
  await h.close();
});

// Records, for every write of the seconds card, the corrected milliseconds within the second.
async function recordTicks(h) {
  await h.page.evaluate(() => {
    window.__ticks = [];
    new MutationObserver(() => {
      window.__ticks.push({ text: document.getElementById('clock-seconds').textContent, ms: Date.now() + clockOffset });
    }).observe(document.getElementById('clock-seconds'), { childList: true, characterData: true, subtree: true });
  });
  return () => h.page.evaluate(() => window.__ticks.splice(0));
}

describe('tick alignment', () => {
  for (const offset of [0, -1500, 250, 123456, -999]) {
    test(`offset ${offset}: one write per corrected second, each on the whole second`, async () => {
      const h = await session.newPage({
        time: '2025-03-07T09:05:03.317',
        storage: { 'zentick:clock-offset': String(offset) },
        answers: { ntp_offset: { hang: true } },
      });
      const expectedStart = new Date(Date.parse('2025-03-07T01:05:03.317Z') + offset);
      assert.equal(await h.text('clock-seconds'), String(expectedStart.getUTCSeconds()).padStart(2, '0'));
      const take = await recordTicks(h);
      await h.page.clock.runFor(10000);
      const ticks = await take();
      assert.equal(ticks.length, 10);
      for (const [i, t] of ticks.entries()) {
        assert.equal(t.ms % 1000, 0, `tick ${i} at ${t.ms}`);
        assert.equal(t.text, String(new Date(t.ms).getUTCSeconds()).padStart(2, '0'));
      }
      const pending = await h.page.evaluate(() => clockOffset);
      assert.equal(pending, offset);
      await h.close();
    });
  }

  test('a new offset realigns from the tick after next', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:05:03.000', answers: { ntp_offset: { hang: true } } });
    const take = await recordTicks(h);
    await h.page.clock.runFor(400);
    await h.settle('ntp_offset', { value: 1500 });
    await flush(h);
    assert.equal((await h.storage())['zentick:clock-offset'], '1500');
    await h.page.clock.runFor(3200); // ticks at system 04.0, 04.5, 05.5, 06.5
    const ticks = await take();
    // The pending tick keeps its old delay; every later one lands on a corrected whole second.
    assert.equal(ticks[0].ms % 1000, 500);
    for (const t of ticks.slice(1)) assert.equal(t.ms % 1000, 0, String(t.ms));
    assert.deepEqual(ticks.map((t) => t.text), ['05', '06', '07', '08']);
    await h.close();
  });
});

test('the corrected midnight renders the new day before the system clock gets there', async () => {
  const h = await session.newPage({
    time: '2025-03-07T23:59:57.000',
    storage: { 'zentick:clock-offset': '1500' },
    answers: { ntp_offset: { hang: true } },
  });
  assert.equal((await lines(h)).date, '2025年3月7日 星期五 第10周 第66天');
  await h.page.clock.runFor(1500);
  const got = await lines(h);
  assert.equal(got.time, '00:00:00');
  assert.equal(got.date, '2025年3月8日 星期六 第10周 第67天');
  assert.equal(await h.page.evaluate(() => new Date().getDate()), 7, 'system clock still on the old day');
  await h.close();
});

describe('clock offset', () => {
  test('stored offset texts', async () => {
    for (const [stored, expected] of [[undefined, 0], ['', 0], ['abc', 0], ['0', 0], ['-1500', -1500],
      ['250.5', 250.5], ['Infinity', 0], ['1e400', 0]]) {
      const storage = stored === undefined ? {} : { 'zentick:clock-offset': stored };
      const h = await session.newPage({ storage, answers: { ntp_offset: { hang: true } } });
      assert.equal(await h.page.evaluate(() => clockOffset), expected, `stored ${stored}`);
      assert.deepEqual(h.errors, []);
      await h.close();
    }
  });

  const SYNC = [
    // answer, offset afterwards, stored afterwards, console error
    [{ value: 1500 }, 1500, '1500', null],
    [{ value: -42 }, -42, '-42', null],
    [{ value: '1500' }, 77, '77', null],
    [{ value: null }, 77, '77', null],
    [{ value: { offset: 5 } }, 77, '77', null],
    [{ reject: '校时失败' }, 77, '77', '校时失败 校时失败'],
  ];
  for (const [answer, offset, stored, error] of SYNC) {
    test(`ntp_offset answering ${JSON.stringify(answer)}`, async () => {
      const h = await session.newPage({ storage: { 'zentick:clock-offset': '77' }, answers: { ntp_offset: answer } });
      await flush(h);
      assert.equal(await h.page.evaluate(() => clockOffset), offset);
      assert.equal((await h.storage())['zentick:clock-offset'], stored);
      assert.deepEqual(h.consoleTexts('error'), error ? [error] : []);
      await h.close();
    });
  }

  // Offsets beyond ten years (10 × 365.25 days) are garbage: the corrected time would leave the date
  // range ("NaN:NaN:NaN") or show a year nobody is in.
  const TEN_YEARS = 315576000000;
  const START_LINES = { time: '09:05:03', date: '2025年3月7日 星期五 第10周 第66天' };
  const GARBAGE = [
    // stored text, ntp_offset answer, offset afterwards, date line afterwards (null: unchanged from START_LINES)
    ['1e16', null, 0, null],
    ['-1e16', null, 0, null],
    [String(TEN_YEARS + 1), null, 0, null],
    [String(-TEN_YEARS - 1), null, 0, null],
    ['86400000', null, 86400000, '2025年3月8日 星期六 第10周 第67天'],
    [String(-TEN_YEARS), null, -TEN_YEARS, '2015年3月7日 星期六 第10周 第66天'],
    ['0', 1e300, 0, null],
    ['0', -1e16, 0, null],
    ['0', TEN_YEARS + 1, 0, null],
    ['0', TEN_YEARS, TEN_YEARS, '2035年3月7日 星期三 第10周 第66天'],
  ];
  for (const [stored, answer, offset, date] of GARBAGE) {
    test(`offset garbage: stored ${stored}, ntp_offset ${answer}`, async () => {
      const h = await session.newPage({
        storage: { 'zentick:clock-offset': stored },
        answers: { ntp_offset: answer === null ? { hang: true } : { value: answer } },
      });
      await flush(h);
      await h.page.clock.runFor(1000); // the tick after the answer uses it
      assert.equal(await h.page.evaluate(() => clockOffset), offset);
      const got = await lines(h);
      assert.equal(got.date, date ?? START_LINES.date);
      assert.match(got.time, /^\d\d:\d\d:\d\d$/);
      if (answer !== null) {
        assert.equal((await h.storage())['zentick:clock-offset'], String(offset === 0 ? stored : offset));
      }
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('resync every 30 minutes, and no other', async () => {
    const h = await session.newPage({ answers: { ntp_offset: { reject: '校时失败' } } });
    const count = async () => (await h.callNames()).filter((n) => n === 'ntp_offset').length;
    assert.equal(await count(), 1);
    await h.page.clock.runFor(1799000);
    assert.equal(await count(), 1, 'no retry after a failure');
    await h.page.clock.runFor(1000);
    assert.equal(await count(), 2);
    await h.page.clock.runFor(1800000);
    assert.equal(await count(), 3);
    await h.close();
  });

  test('without a bridge no sync is attempted and the stored offset stays in force', async () => {
    const h = await session.newPage({ bridge: 'none', time: '2025-03-07T09:05:03', storage: { 'zentick:clock-offset': '-1500' } });
    assert.equal((await lines(h)).time, '09:05:01');
    await h.page.clock.runFor(1800000);
    // Only the weather's own "no location" diagnostic: without a bridge nothing can locate.
    assert.deepEqual(h.consoleTexts().filter((t) => !t.startsWith('定位失败')), []);
    assert.deepEqual(h.errors, []);
    await h.close();
  });
});

// The system clock stepped while the widget runs: by the system's time service after the offset was
// measured (at login, before the system had set its clock), or by hand. The tick sees the system clock
// move further than the monotonic one, asks the host at once, and takes the step out of the shown time
// until the host has measured again.
describe('a step of the system clock', () => {
  const HOUR = 3600000;
  const clockText = (ms) => new Date(ms + 8 * HOUR).toISOString().slice(11, 19); // Asia/Shanghai
  const ntpCalls = async (h) => (await h.callNames()).filter((n) => n === 'ntp_offset').length;
  const cards = async (h) => (await lines(h)).time;
  const systemNow = (h) => h.page.evaluate(() => Date.now());

  // A page whose start-up sync measured `offset`; every later sync waits for settle().
  async function measuredPage(offset) {
    const h = await session.newPage({
      time: '2025-03-07T09:59:58.000',
      answers: { ntp_offset: [{ value: offset }, { hang: true }] },
    });
    await flush(h);
    await h.page.clock.runFor(1000);
    assert.equal(await h.page.evaluate(() => clockOffset), offset);
    return h;
  }
  async function stepSystemClock(h, step) {
    await h.page.clock.setSystemTime((await systemNow(h)) + step);
    await h.page.clock.runFor(1000);
  }

  const CASES = [
    // name, offset measured at start, step, answer to the sync the step asks for (null: none is asked),
    // offset afterwards, shown afterwards: the network's time or the system clock's (plus the old offset)
    ['the system\'s time service sets the clock by the offset', 300000, 300000, { value: 0 }, 0, 'network'],
    ['an hour forward', 0, HOUR, { value: -HOUR }, -HOUR, 'network'],
    ['an hour back', 0, -HOUR, { value: HOUR }, HOUR, 'network'],
    ['1.5 s forward', 0, 1500, { value: -1500 }, -1500, 'network'],
    ['0.8 s is no step', 0, 800, null, 0, 'system'],
    ['the sync fails after a step nearer to network time: the step is kept', 300000, 300000,
      { reject: '校时失败' }, 0, 'network'],
    // A resume from suspend looks like this where the monotonic clock stops while suspended.
    ['the sync fails after a step away from network time: the system clock\'s time stands', 0, 8 * HOUR,
      { reject: '校时失败' }, 0, 'system'],
    ['the sync answers no number after a step away from network time', 0, 8 * HOUR, { value: null }, 0, 'system'],
  ];
  for (const [name, offset, step, answer, offsetAfter, shownAfter] of CASES) {
    test(name, async () => {
      const h = await measuredPage(offset);
      const network = async () => (await systemNow(h)) + offset - step;
      await stepSystemClock(h, step);
      if (answer === null) {
        assert.equal(await ntpCalls(h), 1, 'no sync asked');
        assert.equal(await cards(h), clockText((await systemNow(h)) + offset));
        await h.close();
        return;
      }
      assert.equal(await ntpCalls(h), 2, 'a sync asked at once');
      assert.equal(await cards(h), clockText(await network()), 'until the host answers');
      await h.page.clock.runFor(5000);
      assert.equal(await cards(h), clockText(await network()), 'still, while the host measures');
      assert.equal(await ntpCalls(h), 2, 'one request at a time');
      await h.settle('ntp_offset', answer);
      await flush(h);
      await h.page.clock.runFor(1000);
      const shown = shownAfter === 'network' ? await network() : (await systemNow(h)) + offset;
      assert.equal(await cards(h), clockText(shown), 'after the answer');
      assert.equal(await h.page.evaluate(() => clockOffset), offsetAfter);
      assert.equal((await h.storage())['zentick:clock-offset'], String(offsetAfter));
      await h.page.clock.runFor(3000);
      assert.equal(await ntpCalls(h), 2, 'no more requests');
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('steps seen while the host measures: one request at a time, the answer of either side is not taken', async () => {
    const h = await measuredPage(0);
    const network = async (steps) => (await systemNow(h)) - steps;
    await stepSystemClock(h, HOUR);
    await stepSystemClock(h, HOUR);
    assert.equal(await ntpCalls(h), 2, 'the second step waits for the request out');
    assert.equal(await cards(h), clockText(await network(2 * HOUR)));
    await h.settle('ntp_offset', { value: -HOUR });
    await flush(h);
    assert.equal(await ntpCalls(h), 3, 'asked again once it answered');
    assert.equal(await h.page.evaluate(() => clockOffset), 0, 'its answer is not taken');
    await h.page.clock.runFor(1000);
    assert.equal(await cards(h), clockText(await network(2 * HOUR)));
    await h.settle('ntp_offset', { value: -2 * HOUR });
    await flush(h);
    await h.page.clock.runFor(1000);
    assert.equal(await cards(h), clockText(await network(2 * HOUR)));
    assert.equal((await h.storage())['zentick:clock-offset'], String(-2 * HOUR));
    await h.page.clock.runFor(1800000);
    assert.equal(await ntpCalls(h), 4, 'the 30-minute resync still follows');
    await h.close();
  });

  test('the date follows the corrected time across a step over midnight', async () => {
    const h = await measuredPage(0);
    await stepSystemClock(h, 15 * HOUR); // the system clock now reads 01:00 the next day
    assert.equal(await h.text('date'), '2025年3月7日 星期五 第10周 第66天');
    await h.close();
  });
});
