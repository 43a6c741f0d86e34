// The countdown list (built-in holidays and the user's dates) and the countdown panel.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';
import { addCountdown as add, openCountdownPanel as openPanel } from './countdown-panel.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const KEY = 'zentick:countdowns';
const rows = (h) => h.page.$$eval('#countdown-list > li', (lis) => lis.map((li) =>
  li.className === 'countdown-item'
    ? `${li.querySelector('.countdown-name').textContent} ${li.querySelector('.countdown-days').textContent}`
    : `${li.className}: ${li.textContent}`));
const manageRows = (h) => h.page.$$eval('#countdown-manage-list > *', (els) => els.map((e) =>
  e.className === 'countdown-manage-row'
    ? [e.querySelector('.countdown-manage-name').textContent, e.querySelector('.countdown-manage-date').textContent,
      e.querySelector('.countdown-del').textContent].join(' ')
    : `${e.className}: ${e.textContent}`));
const storedEntries = async (h) => JSON.parse((await h.storage())[KEY] ?? 'null');
const entries = (list) => ({ [KEY]: JSON.stringify(list) });

describe('the list for a given today', { concurrency: 4 }, () => {
  const CASES = [
    ['2025-01-01T08:00:00', {}, ['元旦 今天', '除夕 27天', '春节 28天', '元宵节 42天', '清明节 93天']],
    // 除夕 after a twelfth month of 29 days (lunar 2024) and of 30 days (lunar 2023)
    ['2025-01-28T08:00:00', {}, ['除夕 今天', '春节 明天', '元宵节 15天', '清明节 66天', '劳动节 93天']],
    ['2024-02-09T23:59:00', {}, ['除夕 今天', '春节 明天', '元宵节 15天', '清明节 55天', '劳动节 82天']],
    ['2025-10-02T08:00:00', {}, ['中秋节 4天', '元旦 91天', '除夕 137天', '春节 138天', '元宵节 152天']],
    // 中秋节 and 国庆节 on one day: table order, then the user's entry of that day
    ['2020-10-01T08:00:00', entries([{ id: 'a', name: '纪念日', date: '2020-10-01' }]),
      ['中秋节 今天', '国庆节 今天', '纪念日 今天', '元旦 92天', '除夕 133天']],
    // Qingming on 5 April (2023) and on 4 April (2025)
    ['2023-04-04T08:00:00', {}, ['清明节 明天', '劳动节 27天', '端午节 79天', '中秋节 178天', '国庆节 180天']],
    ['2025-04-04T08:00:00', {}, ['清明节 今天', '劳动节 27天', '端午节 57天', '国庆节 180天', '中秋节 185天']],
  ];
  for (const [time, storage, expected] of CASES) {
    test(time, async () => {
      const h = await session.newPage({ time, storage });
      assert.deepEqual(await rows(h), expected);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('next occurrences: 国庆节 after 2 October is next year\'s; Qingming by the solar term', async () => {
    const h = await session.newPage({ time: '2025-10-02T08:00:00' });
    const got = await h.page.evaluate(() => {
      const iso = (d) => d && isoDayText(d);
      const isoOfDay = (n) => n !== null && new Date(n * DAY_MS).toISOString().slice(0, 10);
      const by = (name) => AUTO_HOLIDAYS.find((x) => x.name === name);
      return {
        national: isoOfDay(nextHoliday(by('国庆节'), new Date(2025, 9, 2))),
        nationalToday: isoOfDay(nextHoliday(by('国庆节'), new Date(2025, 9, 1))),
        qingming: [2019, 2020, 2023, 2024, 2025, 2026].map((y) => iso(holidayDate(by('清明节'), y))),
        chuxi: [2024, 2025, 2026].map((y) => iso(holidayDate(by('除夕'), y))),
      };
    });
    assert.deepEqual(got, {
      national: '2026-10-01',
      nationalToday: '2025-10-01',
      qingming: ['2019-04-05', '2020-04-04', '2023-04-05', '2024-04-04', '2025-04-04', '2026-04-05'],
      chuxi: ['2024-02-09', '2025-01-28', '2026-02-16'],
    });
    await h.close();
  });

  // The list's dates against the plain rules, asked of the real kit day by day: Qingming as the first
  // of 1-15 April whose solar term is 清明, every holiday as the first of this year's or next year's
  // on or after today.
  test('Qingming from the year\'s term table is the day-by-day search\'s, 1901-2099', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    const { got, plain } = await h.page.evaluate(() => {
      const qingming = AUTO_HOLIDAYS.find((x) => x.kind === 'qingming');
      const search = (year) => {
        for (let day = 1; day <= 15; day++) {
          if (Lunar.fromDate(new Date(year, 3, day)).getJieQi() === '清明') return new Date(year, 3, day);
        }
        return new Date(year, 3, 5);
      };
      const years = Array.from({ length: 199 }, (_, i) => 1901 + i);
      return {
        got: years.map((y) => isoDayText(holidayDate(qingming, y))),
        plain: years.map((y) => isoDayText(search(y))),
      };
    });
    assert.deepEqual(got, plain);
    // The sweep crosses every day Qingming takes in these years.
    assert.deepEqual([...new Set(plain.map((d) => d.slice(5)))].sort(), ['04-04', '04-05', '04-06']);
    await h.close();
  });

  test('lunar holidays and 除夕 are the kit\'s own lunar-to-solar dates, 1901-2099', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    const { got, plain } = await h.page.evaluate(() => {
      const lunar = AUTO_HOLIDAYS.filter((x) => x.kind === 'lunar' || x.kind === 'chuxi');
      const iso = (solar) => isoDayText(new Date(solar.getYear(), solar.getMonth() - 1, solar.getDay()));
      const fromKit = (definition, year) => (definition.kind === 'lunar'
        ? iso(Lunar.fromYmd(year, definition.month, definition.day).getSolar())
        : iso(Lunar.fromYmd(year, 1, 1).getSolar().next(-1)));
      const years = Array.from({ length: 199 }, (_, i) => 1901 + i);
      return {
        got: years.flatMap((y) => lunar.map((d) => `${d.name} ${isoDayText(holidayDate(d, y))}`)),
        plain: years.flatMap((y) => lunar.map((d) => `${d.name} ${fromKit(d, y)}`)),
      };
    });
    assert.deepEqual(got, plain);
    await h.close();
  });

  test('next occurrences, days walked forwards and back over 2019-2032, are the plain rule\'s', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    const mismatches = await h.page.evaluate(() => {
      const plain = (definition, today) => {
        for (const year of [today.getFullYear(), today.getFullYear() + 1]) {
          const date = holidayDate(definition, year);
          if (date && localDayNumber(date) >= localDayNumber(today)) return localDayNumber(date);
        }
        return null;
      };
      const days = [];
      for (let year = 2019; year <= 2032; year++) {
        // Every fifth day, and each holiday's own day with the days either side of it.
        for (let day = 1; day <= 366; day += 5) days.push(new Date(year, 0, day));
        for (const definition of AUTO_HOLIDAYS) {
          const date = holidayDate(definition, year);
          for (const step of [-1, 0, 1]) days.push(new Date(date.getFullYear(), date.getMonth(), date.getDate() + step));
        }
      }
      days.sort((a, b) => a - b);
      const bad = [];
      for (const today of [...days, ...days.slice().reverse()]) {
        for (const definition of AUTO_HOLIDAYS) {
          const want = plain(definition, today);
          const got = nextHoliday(definition, today);
          if (got !== want) bad.push(`${isoDayText(today)} ${definition.name}: ${got} != ${want}`);
        }
      }
      return bad;
    });
    assert.deepEqual(mismatches, []);
    await h.close();
  });
});

describe('renders of the list', () => {
  // Counts the list's renders from before the page's first script on.
  const countRenders = (h) => h.page.addInitScript(() => {
    window.__listRenders = 0;
    new MutationObserver((records) => {
      window.__listRenders += records.filter((r) => r.target.id === 'countdown-list').length;
    }).observe(document, { childList: true, subtree: true });
  });
  // Observers hear of a change at the next microtask checkpoint; the page's clock is paused.
  const renders = (h) => h.page.evaluate(() => new Promise(queueMicrotask).then(() => window.__listRenders));

  test('once at start, once more at the next midnight, not on other ticks', async () => {
    const h = await session.newPage({ time: '2025-03-07T23:59:58', goto: false });
    await countRenders(h);
    await h.load();
    await flush(h);
    assert.equal(await renders(h), 1);
    assert.deepEqual(await rows(h), ['清明节 28天', '劳动节 55天', '端午节 85天', '国庆节 208天', '中秋节 213天']);
    await h.page.clock.runFor(1000);
    assert.equal(await renders(h), 1, '23:59:59 is the same day');
    await h.page.clock.runFor(1000);
    assert.equal(await h.text('date'), '2025年3月8日 星期六 第10周 第67天');
    assert.equal(await renders(h), 2);
    assert.deepEqual(await rows(h), ['清明节 27天', '劳动节 54天', '端午节 84天', '国庆节 207天', '中秋节 212天']);
    await h.close();
  });

  test('a calendar kit that fails for the lunar line still leaves the list', async () => {
    const h = await session.newPage({
      time: '2025-03-07T09:00:00',
      routes: {
        '**/vendor/lunar.js': (route) => route.fulfill({
          status: 200, contentType: 'text/javascript',
          body: 'window.Solar = { fromDate() { throw new Error("broken kit"); } };',
        }),
      },
    });
    assert.deepEqual(await rows(h), ['劳动节 55天', '国庆节 208天', '元旦 300天']);
    assert.equal(await h.text('lunar-date'), '农历加载中');
    await h.close();
  });
});

test('five rows at most; entries that passed stay stored but leave the list', async () => {
  const list = Array.from({ length: 8 }, (_, i) => ({ id: `e${i}`, name: `事${i}`, date: `2025-03-${String(8 + i).padStart(2, '0')}` }));
  list.push({ id: 'old', name: '过去', date: '2025-03-06' });
  const h = await session.newPage({ time: '2025-03-07T09:00:00', storage: entries(list) });
  assert.deepEqual(await rows(h), ['事0 明天', '事1 2天', '事2 3天', '事3 4天', '事4 5天']);
  await openPanel(h);
  assert.equal((await manageRows(h))[0], '过去 2025-03-06 删除', 'the panel shows every entry, sorted by date');
  assert.equal((await manageRows(h)).length, 9);
  await h.close();
});

test('an entry dated today shows 今天 and leaves the list at the next midnight', async () => {
  const h = await session.newPage({ time: '2025-03-07T23:59:59', storage: entries([{ id: 'x', name: '交报告', date: '2025-03-07' }]) });
  assert.equal((await rows(h))[0], '交报告 今天');
  await h.page.clock.runFor(1000);
  assert.equal(await h.text('date'), '2025年3月8日 星期六 第10周 第67天');
  assert.ok(!(await rows(h)).some((r) => r.startsWith('交报告')));
  await openPanel(h);
  assert.deepEqual(await manageRows(h), ['交报告 2025-03-07 删除']);
  await h.close();
});

test('the list and the panel\'s form day count from the corrected day, not the system clock\'s', async () => {
  const h = await session.newPage({
    time: '2025-03-07T23:59:59.500',
    storage: { 'zentick:clock-offset': '1000', ...entries([{ id: 'x', name: '今日事', date: '2025-03-07' }]) },
    answers: { ntp_offset: { hang: true } },
  });
  assert.equal(await h.text('date'), '2025年3月8日 星期六 第10周 第67天');
  assert.ok(!(await rows(h)).some((r) => r.startsWith('今日事')), 'the corrected day has moved on');
  await openPanel(h);
  assert.equal(await h.attr('countdown-date', 'min'), '2025-03-08');
  await add(h, '系统今天', '2025-03-07');
  assert.equal((await storedEntries(h)).length, 1, 'the system clock\'s today has passed');
  await add(h, '今天', '2025-03-08');
  assert.equal((await storedEntries(h)).length, 2, 'the corrected today is accepted');
  await h.close();
});

describe('stored entries', () => {
  test('entries with a name and a date are shown, with their other fields; the others stay stored', async () => {
    const stored = [null, 5, 'text', { name: '', date: '2025-05-01', id: 'a' }, { name: '单数月日', date: '2025-5-1', id: 'b' },
      { name: 7, date: '2025-05-01', id: 'c' }, { id: 'd', name: '好', date: '2025-05-02', note: '保留' }];
    const h = await session.newPage({ time: '2025-03-07T09:00:00', storage: { [KEY]: JSON.stringify(stored) } });
    assert.ok((await rows(h)).includes('好 56天'));
    await openPanel(h);
    assert.deepEqual(await manageRows(h), ['单数月日 2025-05-01 删除', '好 2025-05-02 删除']);
    await add(h, '新', '2025-06-01');
    const saved = await storedEntries(h);
    assert.deepEqual(saved.slice(0, 2), [{ name: '单数月日', date: '2025-05-01', id: 'b' },
      { id: 'd', name: '好', date: '2025-05-02', note: '保留' }]);
    assert.equal(saved[2].name, '新');
    // What cannot be shown is written back as it was read, after the shown entries.
    assert.deepEqual(saved.slice(3), [null, 5, 'text', { name: '', date: '2025-05-01', id: 'a' },
      { name: 7, date: '2025-05-01', id: 'c' }]);
    await h.close();
  });

  test('stored names are shown trimmed and whole, however long, none of only white space; saved as stored', async () => {
    const long = '一二三四五六七八九十'.repeat(3);
    const CASES = [
      // stored name, shown name (null: not shown)
      ['   ', null],
      ['\t\n', null],
      ['\u3000\u3000', null],
      ['\u200B\u2060', null],
      ['  春游  ', '春游'],
      ['\u3000生日\u3000', '生日'],
      [`  ${long}`, long],
      ['好', '好'],
    ];
    const stored = CASES.map(([name], i) => ({ id: `n${i}`, name, date: `2025-04-${String(i + 1).padStart(2, '0')}` }));
    const h = await session.newPage({ time: '2025-03-07T09:00:00', storage: entries(stored) });
    const shown = CASES.map(([, name], i) => name !== null && [name, stored[i].date]).filter(Boolean);
    await openPanel(h);
    assert.deepEqual(await manageRows(h), shown.map(([name, date]) => `${name} ${date} 删除`));
    await h.page.click('#countdown-close');
    assert.deepEqual(await rows(h), ['清明节 28天', '春游 29天', '生日 30天', `${long} 31天`, '好 32天']);
    await openPanel(h);
    await add(h, '新', '2025-06-01');
    const isShown = (name) => CASES.find(([n]) => n === name)[1] !== null;
    assert.deepEqual((await storedEntries(h)).map((e) => e.name),
      [...stored.map((e) => e.name).filter(isShown), '新', ...stored.map((e) => e.name).filter((n) => !isShown(n))]);
    await h.close();
  });

  for (const text of ['{not json', '{"name":"x","date":"2025-05-01"}', '"2025-05-01"', 'null']) {
    test(`stored ${text} reads as no entries`, async () => {
      const h = await session.newPage({ storage: { [KEY]: text } });
      await openPanel(h);
      assert.deepEqual(await manageRows(h), ['locator-empty: 还没有手动倒计时']);
      assert.equal((await rows(h)).length, 5);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  describe('ids that are not unique are repaired on reading, so a delete takes one entry', () => {
    const CASES = [
      // stored ids, the name to delete, names left
      [['a', 'a'], '甲0', ['甲1']],
      [['a', 'a'], '甲1', ['甲0']],
      [['a', 'b', 'a', 'a'], '甲2', ['甲0', '甲1', '甲3']],
      [['', '', 7, 7, null], '甲3', ['甲0', '甲1', '甲2', '甲4']],
    ];
    for (const [ids, remove, left] of CASES) {
      test(`${JSON.stringify(ids)}, delete ${remove}`, async () => {
        const stored = ids.map((id, i) => ({ id, name: `甲${i}`, date: `2025-04-0${i + 1}` }));
        const h = await session.newPage({ time: '2025-03-07T09:00:00', storage: entries(stored) });
        await openPanel(h);
        await h.page.click(`.countdown-manage-row:has-text("${remove}") .countdown-del`);
        const saved = await storedEntries(h);
        assert.deepEqual(saved.map((e) => e.name), left);
        assert.equal(new Set(saved.map((e) => e.id)).size, saved.length, 'every id once');
        // The first holder of an id keeps it: what other releases stored stays as it was where it can.
        const kept = stored.filter((e, i) => typeof e.id === 'string' && e.id !== '' &&
          stored.findIndex((o) => o.id === e.id) === i && e.name !== remove);
        for (const e of kept) assert.equal(saved.find((x) => x.name === e.name).id, e.id);
        await h.close();
      });
    }
  });

  test('an entry without an id can still be deleted; a day that does not exist is not listed', async () => {
    const h = await session.newPage({ time: '2025-01-10T09:00:00',
      storage: entries([{ name: '无编号', date: '2025-01-11' }, { id: 'z', name: '二月三十', date: '2025-02-30' }]) });
    const list = await rows(h);
    assert.equal(list[0], '无编号 明天');
    assert.ok(!list.some((r) => r.startsWith('二月三十')));
    await openPanel(h);
    await h.page.click('.countdown-manage-row:has-text("无编号") .countdown-del');
    assert.deepEqual((await storedEntries(h)).map((e) => e.name), ['二月三十']);
    assert.ok(!(await rows(h)).some((r) => r.startsWith('无编号')));
    await h.close();
  });
});

describe('panel', () => {
  test('opening: menu and city panel hidden, min is the form day, the name field has focus', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    await h.page.evaluate(() => { document.getElementById('locator').hidden = false; });
    await h.page.evaluate(() => showMenu());
    await h.page.evaluate(() => openCountdownPanel());
    assert.equal(await h.hidden('menu'), true);
    assert.equal(await h.hidden('locator'), true);
    assert.equal(await h.attr('countdown-date', 'min'), '2025-03-07');
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'countdown-name');
    assert.deepEqual(await manageRows(h), ['locator-empty: 还没有手动倒计时']);
    await h.close();
  });

  test('add: trimmed, cut to 24 characters, fields emptied, both lists follow at once', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    await openPanel(h);
    const long = '一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十';
    await add(h, `  ${long}  `, '2025-03-09');
    const [saved] = await storedEntries(h);
    assert.equal(saved.name, long.slice(0, 24));
    assert.equal(saved.date, '2025-03-09');
    assert.match(saved.id, /^[0-9a-z]+-[0-9a-z]{0,4}$/);
    assert.equal(parseInt(saved.id.split('-')[0], 36), Date.parse('2025-03-07T01:00:00Z'));
    assert.deepEqual(Object.keys(saved), ['id', 'name', 'date']);
    assert.deepEqual([await h.page.inputValue('#countdown-name'), await h.page.inputValue('#countdown-date')], ['', '']);
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'countdown-name');
    assert.deepEqual(await manageRows(h), [`${long.slice(0, 24)} 2025-03-09 删除`]);
    assert.equal((await rows(h))[0], `${long.slice(0, 24)} 2天`);
    // Enter in either field adds too; an emoji counts as one character.
    await h.page.fill('#countdown-name', `${'a'.repeat(23)}😀`);
    await h.page.fill('#countdown-date', '2025-03-10');
    await h.page.press('#countdown-date', 'Enter');
    await h.page.fill('#countdown-name', '回车');
    await h.page.fill('#countdown-date', '2025-03-11');
    await h.page.press('#countdown-name', 'Enter');
    assert.deepEqual((await storedEntries(h)).map((e) => e.name), [long.slice(0, 24), `${'a'.repeat(23)}😀`, '回车']);
    await h.screenshot('countdown-panel');
    await h.close();
  });

  test('refused with a hint that says what is missing: blank name, no or malformed date, a past day', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    await openPanel(h);
    const hint = () => h.page.$$eval('#countdown-panel .countdown-hint', (els) => els.map((e) => e.textContent));
    const CASES = [
      // name, date typed, hint
      ['   ', '2025-03-09', '请输入名称'],
      ['', '', '请输入名称和日期'],
      ['名字', '', '请选择日期'],
      ['名字', '  ', '请选择日期'],
      ['名字', '2025-02-30', '日期无效，请按 年-月-日 填写'],
      ['名字', '03/08/2025', '日期无效，请按 年-月-日 填写'],
      ['名字', '明天', '日期无效，请按 年-月-日 填写'],
      ['名字', '2025-03-06', '日期不能早于今天'],
      ['名字', '1999-12-31', '日期不能早于今天'],
    ];
    for (const [name, date, expected] of CASES) {
      await h.page.fill('#countdown-name', name);
      await h.page.fill('#countdown-date', date);
      assert.deepEqual(await hint(), [], 'typing clears the hint');
      await h.page.click('#countdown-add');
      assert.equal((await h.storage())[KEY], undefined, `${name} ${date}`);
      assert.deepEqual(await hint(), [expected], `${name} ${date}`);
      assert.equal(await h.page.inputValue('#countdown-name'), name, 'fields keep their contents');
      assert.equal(await h.page.inputValue('#countdown-date'), date);
    }
    // The panel's own hint style: the one of its "还没有手动倒计时" line.
    const [style, own] = await h.page.evaluate(() => {
      const pick = (e) => { const c = getComputedStyle(e); return [c.fontSize, c.color, c.padding]; };
      return [pick(document.querySelector('.countdown-hint')), pick(document.querySelector('#countdown-manage-list .locator-empty'))];
    });
    assert.deepEqual(style, own);
    await h.screenshot('countdown-hint');
    await add(h, '今天的事', '2025-03-07');
    assert.equal((await storedEntries(h)).length, 1, 'the form day itself is accepted');
    assert.deepEqual(await hint(), []);
    assert.deepEqual(h.consoleTexts(), []);
    await h.close();
  });

  describe('names: counted and cut in characters as the user sees them', () => {
    const FAMILY = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}';
    const FLAG = '\u{1F1E8}\u{1F1F3}';
    const THUMB = '\u{1F44D}\u{1F3FD}';
    const CASES = [
      // typed name, count shown while typing (past the limit marked), stored name
      ['生日', '2/24', '生日'],
      ['  春游  ', '2/24', '春游'],
      ['一二三四五六七八九十'.repeat(3), '30/24 over', '一二三四五六七八九十'.repeat(3).slice(0, 24)],
      [`${'a'.repeat(23)}${FAMILY}`, '24/24', `${'a'.repeat(23)}${FAMILY}`],
      [`${'a'.repeat(23)}${FAMILY}b`, '25/24 over', `${'a'.repeat(23)}${FAMILY}`],
      [`${'a'.repeat(23)}${FLAG}${FLAG}`, '25/24 over', `${'a'.repeat(23)}${FLAG}`],
      [FAMILY.repeat(25), '25/24 over', FAMILY.repeat(24)],
      [FLAG.repeat(30), '30/24 over', FLAG.repeat(24)],
      [`${'a'.repeat(22)}${THUMB}bc`, '25/24 over', `${'a'.repeat(22)}${THUMB}b`],
      ['e\u0301'.repeat(25), '25/24 over', 'e\u0301'.repeat(24)],
      ['\u1112\u1161\u11AB'.repeat(25), '25/24 over', '\u1112\u1161\u11AB'.repeat(24)],
    ];
    const count = (h) => h.page.$eval('#countdown-name-count', (e) =>
      (e.hidden ? 'hidden' : `${e.textContent}${e.classList.contains('over') ? ' over' : ''}`));

    test('the count follows the field; 添加 keeps the first 24 characters whole', async () => {
      const h = await session.newPage({ time: '2025-03-07T09:00:00' });
      await openPanel(h);
      assert.equal(await count(h), 'hidden', 'an empty field shows its placeholder only');
      for (const [name, shown] of CASES) {
        await h.page.fill('#countdown-name', name);
        assert.equal(await count(h), shown, name);
        await h.page.fill('#countdown-date', '2025-03-09');
        await h.page.click('#countdown-add');
        assert.equal(await count(h), 'hidden', 'the add empties the field and its count');
      }
      assert.deepEqual((await storedEntries(h)).map((e) => e.name), CASES.map(([, , stored]) => stored));
      await h.close();
    });

    test('while an input method composes, the count waits for the characters it commits', async () => {
      const h = await session.newPage({ time: '2025-03-07T09:00:00' });
      await openPanel(h);
      await h.page.fill('#countdown-name', '我的');
      const cdp = await h.context.newCDPSession(h.page);
      for (const typed of ['s', 'sheng', 'shengri']) {
        await cdp.send('Input.imeSetComposition', { text: typed, selectionStart: typed.length, selectionEnd: typed.length });
        assert.equal(await count(h), '2/24', typed);
      }
      await cdp.send('Input.insertText', { text: '生日' });
      assert.equal(await h.page.inputValue('#countdown-name'), '我的生日');
      assert.equal(await count(h), '4/24');
      await h.close();
    });

    test('the count sits inside the field\'s right end and leaves the row as it was', async () => {
      const h = await session.newPage({ time: '2025-03-07T09:00:00' });
      await openPanel(h);
      const before = await Promise.all(['countdown-name', 'countdown-date', 'countdown-add'].map((id) => h.box(id)));
      await h.page.fill('#countdown-name', '一二三四五六七八九十'.repeat(3));
      const after = await Promise.all(['countdown-name', 'countdown-date', 'countdown-add'].map((id) => h.box(id)));
      assert.deepEqual(after, before);
      const [field, counter] = [after[0], await h.box('countdown-name-count')];
      assert.ok(counter.x > field.x + field.width / 2 && counter.x + counter.width <= field.x + field.width, 'inside, at the right');
      assert.ok(counter.y >= field.y && counter.y + counter.height <= field.y + field.height + 0.5);
      // Presses on it reach the field.
      await h.page.click('#countdown-add');
      await h.page.mouse.click(counter.x + counter.width / 2, counter.y + counter.height / 2);
      assert.equal(await h.page.evaluate(() => document.activeElement.id), 'countdown-name');
      await h.screenshot('countdown-name-count');
      await h.close();
    });

    test('a name of only invisible or space characters is no name', async () => {
      const h = await session.newPage({ time: '2025-03-07T09:00:00' });
      await openPanel(h);
      const BLANK = ['\u200B\u200B', '\u2060\u200C', '\u200D', '\uFEFF', '\u00AD\u00AD', '\u200E\u200F', '\u2800\u2800',
        '\u3164', '\u115F\u1160', '\uFE0F', ' \u200B\u3000\u200B ', '\u180E', '\u2066\u2069'];
      for (const name of BLANK) {
        await h.page.fill('#countdown-name', name);
        await h.page.fill('#countdown-date', '2025-03-09');
        await h.page.click('#countdown-add');
        assert.deepEqual(await h.page.$$eval('.countdown-hint', (els) => els.map((e) => e.textContent)), ['请输入名称'],
          JSON.stringify(name));
      }
      assert.equal((await h.storage())[KEY], undefined);
      // A visible character among them makes a name.
      await add(h, '\u200B生日\u200B', '2025-03-09');
      assert.deepEqual((await storedEntries(h)).map((e) => e.name), ['\u200B生日\u200B']);
      await h.close();
    });
  });

  test('取消 restores the entries of the opening; 完成 and Escape keep the changes', async () => {
    const opening = [{ id: 'o1', name: '旧一', date: '2025-04-01' }, { id: 'o2', name: '旧二', date: '2025-05-01', tag: 1 }];
    for (const close of ['#countdown-cancel', '#countdown-close', 'Escape']) {
      const h = await session.newPage({ time: '2025-03-07T09:00:00', storage: entries(opening) });
      await openPanel(h);
      await add(h, '新一', '2025-03-20');
      await add(h, '新二', '2025-03-21');
      await h.page.click('.countdown-manage-row:has-text("旧一") .countdown-del');
      assert.deepEqual((await storedEntries(h)).map((e) => e.name), ['旧二', '新一', '新二']);
      if (close === 'Escape') await h.page.keyboard.press('Escape');
      else await h.page.click(close);
      assert.equal(await h.hidden('countdown-panel'), true);
      const names = (await storedEntries(h)).map((e) => e.name);
      const listed = await rows(h);
      if (close === '#countdown-cancel') {
        assert.deepEqual(await storedEntries(h), opening);
        assert.ok(!listed.some((r) => r.startsWith('新')), 'the list follows the undo');
      } else {
        assert.deepEqual(names, ['旧二', '新一', '新二'], close);
        assert.ok(listed.some((r) => r.startsWith('新一')));
      }
      await h.close();
    }
  });

  test('取消 without changes still saves, and the manage list is sorted by date text', async () => {
    const h = await session.newPage({ time: '2025-03-07T09:00:00',
      storage: entries([{ id: 'b', name: '乙', date: '2025-06-01' }, { id: 'a', name: '甲', date: '2025-04-01' },
        { id: 'c', name: '丙', date: '2025-04-01' }]) });
    await openPanel(h);
    assert.deepEqual(await manageRows(h), ['甲 2025-04-01 删除', '丙 2025-04-01 删除', '乙 2025-06-01 删除']);
    await h.page.evaluate(() => localStorage.removeItem('zentick:countdowns'));
    await h.page.click('#countdown-cancel');
    assert.deepEqual((await storedEntries(h)).map((e) => e.id), ['b', 'a', 'c']);
    await h.close();
  });

  test('names are shown as text, never as markup', async () => {
    const evil = '<img src=x onerror=f()>';
    const h = await session.newPage({ time: '2025-03-07T09:00:00' });
    await openPanel(h);
    await add(h, evil, '2025-03-08');
    assert.equal((await rows(h))[0], `${evil} 明天`);
    assert.equal((await manageRows(h))[0], `${evil} 2025-03-08 删除`);
    assert.equal(await h.page.evaluate(() => document.querySelectorAll('img').length), 0);
    assert.deepEqual(await h.cspViolations(), []);
    await h.close();
  });
});

describe('the date field, for a browser in English', () => {
  const ENGLISH = { time: '2025-03-07T09:00:00', locale: 'en-US' };

  test('empty, it looks empty: only its placeholder, in the placeholder tone', async () => {
    for (const locale of ['en-US', 'zh-CN']) {
      const h = await session.newPage({ ...ENGLISH, locale });
      await openPanel(h);
      const look = await h.page.$eval('#countdown-date', (e) => ({
        value: e.value,
        placeholderShown: e.matches(':placeholder-shown'),
        placeholder: getComputedStyle(e, '::placeholder').color,
      }));
      const nameLook = await h.style('countdown-name', 'color', '::placeholder');
      assert.deepEqual(look, { value: '', placeholderShown: true, placeholder: nameLook }, locale);
      await h.close();
    }
  });

  test('typed in year-month-day order, in the usual forms', async () => {
    const h = await session.newPage(ENGLISH);
    await openPanel(h);
    const CASES = [
      // keys typed, date stored
      ['2025-12-20', '2025-12-20'],
      ['20251221', '2025-12-21'],
      ['2025/12/22', '2025-12-22'],
      ['2026.1.5', '2026-01-05'],
      ['2025年3月7日', '2025-03-07'],
    ];
    for (const [typed] of CASES) {
      await h.page.fill('#countdown-name', typed);
      await h.page.click('#countdown-date');
      await h.page.keyboard.type(typed);
      await h.page.keyboard.press('Enter');
    }
    assert.deepEqual((await storedEntries(h)).map((e) => [e.name, e.date]), CASES);
    await h.close();
  });

  test('the calendar: year and month first, no day before min, a pick fills in yyyy-mm-dd', async () => {
    const h = await session.newPage(ENGLISH);
    await openPanel(h);
    await h.page.fill('#countdown-name', '生日');
    await h.page.click('#countdown-date');
    assert.equal(await h.hidden('date-picker'), false);
    assert.equal(await h.text('date-picker-title'), '2025年3月');
    const days = () => h.page.$$eval('.date-picker-day', (els) => els.map((e) => `${e.textContent}${e.disabled ? 'x' : ''}`));
    assert.deepEqual((await days()).slice(0, 8), ['1x', '2x', '3x', '4x', '5x', '6x', '7', '8']);
    assert.equal(await h.page.$eval('#date-picker-prev', (e) => e.disabled), true, 'no month before min');
    await h.page.click('.date-picker-day >> text="6"', { force: true });
    assert.equal(await h.page.inputValue('#countdown-date'), '', 'a day before min is not taken');
    assert.equal(await h.hidden('date-picker'), false);
    // Two quick clicks in the calendar are two clicks.
    await h.page.click('#date-picker-next', { clickCount: 2 });
    assert.equal(await h.text('date-picker-title'), '2025年5月');
    assert.ok((await days()).every((d) => !d.endsWith('x')));
    await h.page.click('#date-picker-prev');
    await h.page.click('.date-picker-day >> text="20"');
    assert.equal(await h.page.inputValue('#countdown-date'), '2025-04-20');
    assert.equal(await h.hidden('date-picker'), true);
    await h.page.click('#countdown-date');
    assert.equal(await h.text('date-picker-title'), '2025年4月', 'opens on the chosen month');
    assert.deepEqual(await h.page.$$eval('.date-picker-day[aria-selected="true"]', (els) => els.map((e) => e.textContent)), ['20']);
    await h.screenshot('countdown-date-picker');
    await h.page.keyboard.press('Escape');
    assert.deepEqual([await h.hidden('date-picker'), await h.hidden('countdown-panel')], [true, false],
      'the first Escape closes only the calendar');
    await h.page.click('#countdown-add');
    assert.deepEqual(await storedEntries(h).then((list) => list.map((e) => e.date)), ['2025-04-20']);
    await h.close();
  });

  test('the calendar closes when the panel does, or the focus or a press goes elsewhere', async () => {
    const h = await session.newPage(ENGLISH);
    const CLOSERS = [
      ['a press on the name field', () => h.page.click('#countdown-name'), false],
      ['Tab to the next control', () => h.page.focus('#countdown-add'), false],
      ['完成', () => h.page.keyboard.press('Escape').then(() => h.page.click('#countdown-close')), true],
      ['Escape twice', () => h.page.keyboard.press('Escape').then(() => h.page.keyboard.press('Escape')), true],
    ];
    for (const [name, close, panelCloses] of CLOSERS) {
      if (await h.hidden('countdown-panel')) await openPanel(h);
      await h.page.click('#countdown-date');
      assert.equal(await h.hidden('date-picker'), false);
      await close();
      assert.equal(await h.hidden('date-picker'), true, name);
      assert.equal(await h.hidden('countdown-panel'), panelCloses, name);
    }
    await openPanel(h);
    assert.equal(await h.hidden('date-picker'), true, 'a new opening starts closed');
    await h.close();
  });
});

test('without the calendar kit the Gregorian holidays and the user\'s dates still show', async () => {
  const h = await session.newPage({ time: '2025-03-07T09:00:00', block: ['vendor/lunar.js'],
    storage: entries([{ id: 'x', name: '生日', date: '2025-03-10' }]) });
  assert.deepEqual(await rows(h), ['生日 3天', '劳动节 55天', '国庆节 208天', '元旦 300天']);
  assert.deepEqual(h.errors, []);
  await h.close();
});

describe('day counts in every time zone', { concurrency: 4 }, () => {
  // The same local day gives the same list everywhere, also across and on daylight-saving switches.
  const CASES = [
    ['America/New_York', '2025-03-01T12:00:00'],
    ['America/New_York', '2025-11-02T12:00:00'],
    ['Europe/London', '2025-03-30T12:00:00'],
    ['Australia/Lord_Howe', '2025-04-06T12:00:00'],
    ['Australia/Lord_Howe', '2025-09-30T23:30:00'],
    ['America/St_Johns', '2025-11-01T23:59:00'],
    ['Pacific/Kiritimati', '2024-12-31T23:59:00'],
    ['America/Santiago', '2025-09-07T01:00:00'],
    ['America/Santiago', '2025-04-05T23:30:00'],
  ];
  const storage = entries([{ id: 'a', name: '春分后', date: '2025-03-22' }, { id: 'b', name: '秋后', date: '2025-11-05' },
    { id: 'c', name: '十月', date: '2025-10-07' }]);
  for (const [zone, time] of CASES) {
    test(`${zone} ${time}`, async () => {
      const here = await session.newPage({ time, timezoneId: zone, storage });
      const home = await session.newPage({ time, storage });
      assert.deepEqual(await rows(here), await rows(home));
      await here.close();
      await home.close();
    });
  }
});
