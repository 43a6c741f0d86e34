// The city panel: opening and closing with the menu and the other panels, the delayed search, the exact
// search request, hints, result rows (always text), stale answers, choosing a city, automatic location.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, resolveTime } from './harness.mjs';
import {
  openWeatherPage, idle, settle, until, recordLabels, FORECAST, HANGZHOU, locationStorage,
} from './weather-fixtures.mjs';

let session;
before(async () => { session = await openSession(); });
after(async () => { await session?.close(); });

const START = resolveTime('2025-03-07T09:05:03', 'Asia/Shanghai');
const KEY = 'zentick:location-v5';
const RESULTS = [
  { id: 1, name: '杭州', latitude: 30.29365, longitude: 120.16142, admin1: '浙江', country: '中国' },
  { id: 2, name: '杭州湾', latitude: 30.3, longitude: 121.1, admin1: '', country: '中国' },
  { id: 3, name: 'Hangzhou', latitude: -1.5, longitude: 2 },
];
const found = (results) => ({ json: { results } });

const hint = (h) => h.page.evaluate(() => {
  const area = document.getElementById('locator-results');
  const only = area.children.length === 1 ? area.firstElementChild : null;
  return only && only.className === 'locator-empty' ? only.textContent : null;
});
const rows = (h) => h.page.$$eval('#locator-results .locator-result', (buttons) => buttons.map((b) => ({
  city: b.dataset.city, lat: b.dataset.lat, lon: b.dataset.lon,
  parts: [...b.children].map((c) => [c.tagName.toLowerCase(), c.textContent]),
})));
const searchNames = (services) => services.of('search').map((r) => new URL(r.url).searchParams.get('name'));

async function openPanel(h) {
  await h.page.click('#weather-chip');
  assert.equal(await h.hidden('locator'), false);
}

/** Types into the search field and presses Enter. */
async function search(h, text) {
  await h.page.fill('#city-input', text);
  await h.page.press('#city-input', 'Enter');
  await settle(h, 2);
}

describe('opening and closing', () => {
  test('from the menu: the menu closes, the field is emptied and focused, the hint shows', async () => {
    const { h } = await openWeatherPage(session);
    await openPanel(h);
    await h.page.fill('#city-input', '旧的文字');
    await h.page.keyboard.press('Escape');
    assert.equal(await h.hidden('locator'), true);
    await h.page.click('#widget', { button: 'right' });
    await h.page.click('#set-city');
    assert.equal(await h.hidden('menu'), true);
    assert.equal(await h.hidden('locator'), false);
    assert.equal(await h.page.inputValue('#city-input'), '');
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'city-input');
    assert.equal(await hint(h), '输入城市名搜索');
    await h.close();
  });

  test('the city panel and the countdown panel replace each other', async () => {
    const { h } = await openWeatherPage(session);
    // The countdown panel covers the weather chip, so only the menu's way in is left; call it directly.
    await h.page.evaluate(() => openCountdownPanel());
    await h.page.evaluate(() => openLocator());
    assert.equal(await h.hidden('locator'), false);
    assert.equal(await h.hidden('countdown-panel'), true);
    await h.page.evaluate(() => openCountdownPanel());
    assert.equal(await h.hidden('locator'), true);
    await h.close();
  });

  test('取消 and Escape close the panel without touching the stored city', async () => {
    const { h } = await openWeatherPage(session, { storage: locationStorage(HANGZHOU) });
    for (const close of [() => h.page.click('#locate-cancel'), () => h.page.keyboard.press('Escape')]) {
      await openPanel(h);
      await close();
      assert.equal(await h.hidden('locator'), true);
    }
    assert.equal((await h.storage())[KEY], JSON.stringify(HANGZHOU));
    await h.close();
  });
});

describe('searching', () => {
  test('typing letter by letter sends one request, 350 ms after the last key', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: found(RESULTS) });
    await openPanel(h);
    for (const letter of 'hang') {
      await h.page.keyboard.type(letter);
      await h.page.clock.runFor(300);
    }
    await h.page.keyboard.insertText('州');
    await h.page.clock.runFor(349);
    await settle(h);
    assert.deepEqual(searchNames(services), []);
    assert.equal(await hint(h), '输入城市名搜索');
    await h.page.clock.runFor(1);
    await until(h, () => document.querySelectorAll('.locator-result').length === 3);
    assert.deepEqual(services.of('search').map((r) => r.url),
      ['https://geocoding-api.open-meteo.com/v1/search?name=hang%E5%B7%9E&count=6&language=zh&format=json']);
    await h.close();
  });

  test('Enter searches at once and drops the pending delayed search', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: { hang: true } });
    await openPanel(h);
    await h.page.keyboard.type('Paris');
    await h.page.keyboard.press('Enter');
    await settle(h);
    assert.deepEqual(searchNames(services), ['Paris']);
    assert.equal(await hint(h), '搜索中…');
    await h.page.clock.runFor(1000);
    await settle(h);
    assert.deepEqual(searchNames(services), ['Paris']);
    await h.close();
  });

  test('an Enter that commits an input-method composition sends nothing', async () => {
    const { h, services } = await openWeatherPage(session);
    await openPanel(h);
    await h.page.evaluate(() => {
      const input = document.getElementById('city-input');
      input.value = 'hangzhou';
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }));
    });
    await settle(h);
    assert.deepEqual(searchNames(services), []);
    await h.close();
  });

  test('the search text is trimmed and percent-encoded as UTF-8', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: found([]) });
    await openPanel(h);
    const CASES = [
      // typed, name parameter as sent
      ['杭州', '%E6%9D%AD%E5%B7%9E'],
      ['  São Paulo \t', 'S%C3%A3o%20Paulo'],
      // The page leaves the apostrophe as it is (below); the browser's URL parser encodes it in the query of
      // an https address before sending, as the URL standard asks.
      ["-_.!~*'()", '-_.!~*%27()'],
      ['a&count=99#x?/=+%', 'a%26count%3D99%23x%3F%2F%3D%2B%25'],
      ['😀', '%F0%9F%98%80'],
    ];
    for (const [typed] of CASES) {
      await search(h, typed);
      await until(h, () => document.querySelector('.locator-empty')?.textContent === '未找到匹配的城市');
    }
    assert.deepEqual(services.of('search').map((r) => new URL(r.url).search),
      CASES.map(([, sent]) => `?name=${sent}&count=6&language=zh&format=json`));
    assert.equal(await h.page.evaluate(() => citySearchUrl("-_.!~*'() x")),
      "https://geocoding-api.open-meteo.com/v1/search?name=-_.!~*'()%20x&count=6&language=zh&format=json");
    await h.close();
  });

  test('empty search text shows the hint and sends nothing', async () => {
    const { h, services } = await openWeatherPage(session);
    await openPanel(h);
    await search(h, '   ');
    assert.equal(await hint(h), '输入城市名搜索');
    await h.page.fill('#city-input', 'x');
    await h.page.fill('#city-input', '');
    await h.page.clock.runFor(350);
    await settle(h);
    assert.equal(await hint(h), '输入城市名搜索');
    assert.deepEqual(services.of('search'), []);
    await h.close();
  });

  test('results: one button per result with data attributes, name and region as text', async () => {
    const { h } = await openWeatherPage(session, {}, { search: found(RESULTS) });
    await openPanel(h);
    await search(h, '杭州');
    await until(h, () => document.querySelectorAll('.locator-result').length > 0);
    assert.deepEqual(await rows(h), [
      { city: '杭州', lat: '30.29365', lon: '120.16142', parts: [['span', '杭州'], ['small', '浙江 中国']] },
      { city: '杭州湾', lat: '30.3', lon: '121.1', parts: [['span', '杭州湾'], ['small', '中国']] },
      { city: 'Hangzhou', lat: '-1.5', lon: '2', parts: [['span', 'Hangzhou'], ['small', '']] },
    ]);
    await h.close();
  });

  const ANSWERS = [
    // name, geocoding answer, hint shown (null: result rows), console error
    ['no results field', { json: { generationtime_ms: 0.5 } }, '未找到匹配的城市', false],
    ['a null results field', { json: { results: null } }, '未找到匹配的城市', false],
    ['an empty list', found([]), '未找到匹配的城市', false],
    ['only unusable entries', found([null, 5, 'x', [], { latitude: 1, longitude: 2 }, { name: 7 }, { name: '' }]),
      '未找到匹配的城市', false],
    ['results that are not a list', { json: { results: { name: '杭州' } } }, '搜索失败，请稍后重试', true],
    ['HTTP 500', { status: 500, body: '' }, '搜索失败，请稍后重试', true],
    ['a network fault', { abort: 'failed' }, '搜索失败，请稍后重试', true],
    ['a body that is not JSON', { body: '<!doctype html>' }, '搜索失败，请稍后重试', true],
  ];
  for (const [name, answer, shown, error] of ANSWERS) {
    test(`answer with ${name}`, async () => {
      const { h } = await openWeatherPage(session, {}, { search: answer });
      await openPanel(h);
      await search(h, '杭州');
      await until(h, () => document.querySelector('.locator-empty')?.textContent !== '搜索中…');
      assert.equal(await hint(h), shown);
      assert.equal(h.consoleTexts('error').filter((t) => t.startsWith('城市搜索失败')).length, error ? 1 : 0);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }

  test('hostile results: markup stays text, odd entries are skipped, no more than six rows', async () => {
    const markup = '<img src=x onerror="window.__pwned=1"><b>城</b>';
    const results = [
      null,
      { name: markup, latitude: 1, longitude: 2, admin1: '<i>省</i>', country: 86 },
      { name: { toString: null }, latitude: 1, longitude: 2 },
      { name: '坐标是文字', latitude: '30.1', longitude: 120 },
      { name: '没有坐标', admin1: ['a'], country: '国' },
      ...Array.from({ length: 100000 }, (_, i) => ({ name: `城${i}`, latitude: i % 90, longitude: 0 })),
    ];
    const { h } = await openWeatherPage(session, {}, { search: found(results) });
    await openPanel(h);
    await search(h, 'x');
    await until(h, () => document.querySelectorAll('.locator-result').length > 0);
    assert.deepEqual(await rows(h), [
      { city: markup, lat: '1', lon: '2', parts: [['span', markup], ['small', '<i>省</i>']] },
      { city: '坐标是文字', lat: '', lon: '120', parts: [['span', '坐标是文字'], ['small', '']] },
      { city: '没有坐标', lat: '', lon: '', parts: [['span', '没有坐标'], ['small', '国']] },
      { city: '城0', lat: '0', lon: '0', parts: [['span', '城0'], ['small', '']] },
      { city: '城1', lat: '1', lon: '0', parts: [['span', '城1'], ['small', '']] },
      { city: '城2', lat: '2', lon: '0', parts: [['span', '城2'], ['small', '']] },
    ]);
    assert.equal(await h.page.evaluate(() => document.querySelectorAll('#locator img, #locator b, #locator i').length), 0);
    // Rows without two usable coordinates do nothing when clicked.
    const before = await h.storage();
    await h.page.click('.locator-result:nth-child(2)');
    await h.page.click('.locator-result:nth-child(3)');
    assert.equal(await h.hidden('locator'), false);
    assert.deepEqual(await h.storage(), before);
    assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
    await h.close();
  });

  test('a search gets 9 s', async () => {
    const { h } = await openWeatherPage(session, {}, { search: { hang: true } });
    await openPanel(h);
    await search(h, '杭州');
    await h.page.clock.runFor(8999);
    await settle(h);
    assert.equal(await hint(h), '搜索中…');
    await h.page.clock.runFor(1);
    await until(h, () => document.querySelector('.locator-empty')?.textContent === '搜索失败，请稍后重试');
    await h.close();
  });
});

describe('late answers', () => {
  test('only the latest search is shown, whatever order the answers come in', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: { hang: true } });
    await openPanel(h);
    await search(h, '杭');
    await search(h, '杭州');
    await settle(h);
    assert.deepEqual(searchNames(services), ['杭', '杭州']);
    await services.release('search', found([{ name: '旧的', latitude: 1, longitude: 1 }]));
    await settle(h);
    assert.equal(await hint(h), '搜索中…', 'the older answer is dropped');
    await services.release('search', found(RESULTS.slice(0, 1)));
    await until(h, () => document.querySelectorAll('.locator-result').length === 1);
    assert.equal((await rows(h))[0].city, '杭州');
    await h.close();
  });

  const CLOSED = [
    // name, how the answer ends
    ['an answer', found(RESULTS)],
    ['a failure', { status: 500, body: '' }],
  ];
  for (const [name, answer] of CLOSED) {
    test(`${name} after the panel was closed and reopened is never shown`, async () => {
      const { h, services } = await openWeatherPage(session, {}, { search: { hang: true } });
      await openPanel(h);
      await search(h, '杭州');
      await h.page.keyboard.press('Escape');
      await openPanel(h);
      await services.release('search', answer);
      await settle(h);
      assert.equal(await hint(h), '输入城市名搜索');
      await h.close();
    });
  }

  test('an answer that arrives while the panel is closed is dropped', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: { hang: true } });
    await openPanel(h);
    await search(h, '杭州');
    await h.page.click('#locate-cancel');
    await services.release('search', found(RESULTS));
    await settle(h);
    await openPanel(h);
    assert.equal(await hint(h), '输入城市名搜索');
    await h.close();
  });

  test('closing before the delay ends sends nothing', async () => {
    const { h, services } = await openWeatherPage(session);
    await openPanel(h);
    await h.page.keyboard.type('Paris');
    await h.page.clock.runFor(200);
    await h.page.keyboard.press('Escape');
    await h.page.clock.runFor(1000);
    await settle(h);
    assert.deepEqual(services.of('search'), []);
    await h.close();
  });

  test('an answer to text since cleared does not land on the empty field', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: { hang: true } });
    await openPanel(h);
    await search(h, '杭州');
    await search(h, '');
    await services.release('search', found(RESULTS));
    await settle(h);
    assert.equal(await hint(h), '输入城市名搜索');
    await h.close();
  });
});

describe('choosing', () => {
  test('a double-click on the weather chip opens the panel and keeps the chosen city', async () => {
    const { h } = await openWeatherPage(session, { storage: locationStorage(HANGZHOU) });
    await h.page.dblclick('#weather-chip');
    await settle(h);
    assert.equal(await h.hidden('locator'), false);
    assert.equal((await h.storage())[KEY], JSON.stringify(HANGZHOU));
    assert.deepEqual((await h.callNames()).filter((n) => n.startsWith('locate_')), []);
    await h.close();
  });


  test('a chosen city is stored by hand, the panel closes and its weather follows', async () => {
    const { h, services } = await openWeatherPage(session, {}, { search: found(RESULTS) });
    assert.equal(await h.text('weather-label'), '定位失败');
    await h.clearCalls();
    await openPanel(h);
    await search(h, '杭州');
    await until(h, () => document.querySelectorAll('.locator-result').length === 3);
    await h.page.click('.locator-result:first-child small'); // a press on the region line picks its row
    await idle(h);
    assert.equal(await h.hidden('locator'), true);
    assert.equal((await h.storage())[KEY],
      JSON.stringify({ city: '杭州', latitude: 30.29365, longitude: 120.16142, manual: true, ts: START }));
    assert.equal(await h.text('weather-label'), '杭州 晴间多云');
    assert.deepEqual(services.of('forecast').map((r) => new URL(r.url).searchParams.get('latitude')), ['30.29365']);
    await h.page.clock.runFor(600000);
    await idle(h);
    assert.deepEqual((await h.callNames()).filter((n) => n.startsWith('locate_')), [], 'no host lookups');
    await h.close();
  });

  describe('a city chosen while the refresh is still locating: its weather at once, the late answer dropped', () => {
    const PARIS = { name: 'Paris', latitude: 48.85341, longitude: 2.3488 };
    const SHANGHAI = { city: '上海', latitude: 31.22, longitude: 121.46 };
    const CASES = [
      // name, host answers at start, the late answer: [command, plan]
      ['the IP lookup answers', { locate_direct: { hang: true } }, ['locate_direct', { value: SHANGHAI }]],
      ['the IP lookup finds nothing', { locate_direct: { hang: true } }, ['locate_direct', { value: null }]],
      ['the IP lookup fails', { locate_direct: { hang: true } }, ['locate_direct', { reject: '超时' }]],
      ['the system lookup answers', { locate_system: { hang: true } },
        ['locate_system', { value: { latitude: 31.2, longitude: 121.4 } }]],
    ];
    for (const [name, answers, [command, late]] of CASES) {
      test(name, async () => {
        const { h, services } = await openWeatherPage(session, { answers, wait: false },
          { search: found([PARIS]) });
        await until(h, (c) => window.__fakeBridge.pending.some((p) => p.name === c), command);
        assert.equal(await h.text('weather-label'), '定位中…');
        const take = await recordLabels(h);
        await openPanel(h);
        await search(h, 'Paris');
        await until(h, () => document.querySelectorAll('.locator-result').length === 1);
        await h.page.click('.locator-result');
        const chosen = JSON.stringify({ city: 'Paris', latitude: PARIS.latitude, longitude: PARIS.longitude,
          manual: true, ts: START });
        // The chosen city's weather does not wait for the lookup, which may take half a minute or never end.
        await settle(h, 2);
        assert.equal(await h.text('weather-label'), 'Paris 晴间多云', 'at once');
        await h.settle(command, late);
        await settle(h, 2);
        await idle(h);
        assert.equal((await h.storage())[KEY], chosen, 'the late answer is dropped');
        assert.deepEqual(await take(), ['Paris 更新中', 'Paris 晴间多云']);
        assert.deepEqual(services.of('forecast').map((r) => new URL(r.url).searchParams.get('longitude')),
          ['2.3488'], 'the refresh that follows uses the chosen city, and only it');
        assert.deepEqual(h.consoleTexts('error').filter((t) => t.startsWith('定位失败')), []);
        // And so does every later one.
        await h.page.clock.runFor(600000);
        await settle(h, 2);
        await idle(h);
        assert.equal((await h.storage())[KEY], chosen);
        assert.equal(services.of('forecast').length, 2);
        assert.equal(await h.text('weather-label'), 'Paris 晴间多云');
        await h.close();
      });
    }
  });

  describe('a change of place overtakes the running refresh: its own starts at once, the old one\'s answers are dropped', () => {
    const PARIS = { name: 'Paris', latitude: 48.85341, longitude: 2.3488 };
    const SHANGHAI = { city: '上海', latitude: 31.22, longitude: 121.46 };
    const paris = { city: 'Paris', latitude: PARIS.latitude, longitude: PARIS.longitude, manual: true, ts: START };
    const LYON = { name: 'Lyon', latitude: 45.75, longitude: 4.85 };
    const pick = (n) => async (h) => {
      await openPanel(h);
      await search(h, 'Paris');
      await until(h, () => document.querySelectorAll('.locator-result').length === 2);
      await h.page.click(`.locator-result >> nth=${n}`);
    };
    const choose = pick(0);
    const automatic = async (h) => {
      await openPanel(h);
      await h.page.click('#locate-auto');
    };
    const refreshItem = async (h) => {
      await h.page.click('#widget', { button: 'right' });
      await h.page.click('#refresh-weather');
      await h.page.keyboard.press('Escape');
    };
    const releaseForecast = (h, services) => services.release('forecast', { json: FORECAST });
    const settleLookup = (h) => h.settle('locate_direct', { value: SHANGHAI });
    const CASES = [
      // name, page options, service plans, what runs, the changes, the late answer,
      // labels from the first change on, stored record, forecast longitudes
      ['a stored city\'s forecast under way, then another city', { storage: locationStorage(HANGZHOU) },
        { forecast: [{ hang: true }, { json: FORECAST }] }, '杭州 更新中', [choose], releaseForecast,
        ['Paris 更新中', 'Paris 晴间多云'], paris, ['120.16142', '2.3488']],
      ['locating, then 恢复自动定位, then a city', { answers: { locate_direct: [{ hang: true }, { hang: true }] } },
        {}, '定位中…', [automatic, choose], settleLookup,
        ['定位中…', 'Paris 更新中', 'Paris 晴间多云'], paris, ['2.3488']],
      ['locating, then 刷新天气, then a city', { answers: { locate_direct: { hang: true } } },
        {}, '定位中…', [refreshItem, choose], settleLookup,
        ['Paris 更新中', 'Paris 晴间多云'], paris, ['2.3488']],
      ['a chosen city\'s forecast under way, then 恢复自动定位',
        { storage: locationStorage(HANGZHOU), answers: { locate_direct: { value: SHANGHAI } } },
        { forecast: [{ hang: true }, { json: FORECAST }] }, '杭州 更新中', [automatic], releaseForecast,
        ['定位中…', '上海 更新中', '上海 晴间多云'], { ...SHANGHAI, ts: START, direct: true },
        ['120.16142', '121.46']],
      ['one city\'s forecast under way, then another city', {},
        { forecast: [{ hang: true }, { json: FORECAST }] }, '定位失败', [pick(1), choose], releaseForecast,
        ['Lyon 更新中', 'Paris 更新中', 'Paris 晴间多云'], paris, ['4.85', '2.3488']],
    ];
    for (const [name, options, plans, running, changes, late, labels, record, forecasts] of CASES) {
      test(name, async () => {
        const { h, services } = await openWeatherPage(session, { ...options, wait: false },
          { search: found([PARIS, LYON]), ...plans });
        await until(h, (text) => document.getElementById('weather-label').textContent === text, running);
        const take = await recordLabels(h);
        const errorsBefore = h.consoleTexts('error').length;
        for (const change of changes) await change(h);
        await settle(h, 2);
        assert.deepEqual(await take(), labels, 'the new place\'s weather before the old answer comes');
        await late(h, services);
        await settle(h, 2);
        await idle(h);
        assert.deepEqual(await take(), [], 'the late answer is dropped');
        assert.equal((await h.storage())[KEY], JSON.stringify(record));
        assert.deepEqual(services.of('forecast').map((r) => new URL(r.url).searchParams.get('longitude')), forecasts);
        assert.deepEqual(h.consoleTexts('error').slice(errorsBefore), []);
        // One cycle goes on, the new place's.
        await h.page.clock.runFor(600000);
        await settle(h, 2);
        await idle(h);
        assert.equal(services.of('forecast').length, forecasts.length + 1);
        assert.equal(await h.text('weather-label'), labels[labels.length - 1]);
        await h.close();
      });
    }
  });

  test('恢复自动定位 drops the chosen city and locates through the host at once', async () => {
    const { h, services } = await openWeatherPage(session, {
      storage: locationStorage(HANGZHOU),
      answers: { locate_direct: { value: { city: '上海', latitude: 31.22, longitude: 121.46 } } },
    });
    assert.deepEqual((await h.callNames()).filter((n) => n.startsWith('locate_')), []);
    await openPanel(h);
    await h.page.click('#locate-auto');
    assert.equal(await h.hidden('locator'), true);
    await idle(h);
    assert.deepEqual((await h.callNames()).filter((n) => n.startsWith('locate_')), ['locate_direct']);
    assert.equal((await h.storage())[KEY],
      JSON.stringify({ city: '上海', latitude: 31.22, longitude: 121.46, ts: START, direct: true }));
    assert.equal(await h.text('weather-label'), '上海 晴间多云');
    assert.equal(services.of('forecast').length, 2);
    await h.close();
  });
});
