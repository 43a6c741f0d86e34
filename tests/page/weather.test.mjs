// The three condition chips: what each service answer shows, rounding, AQI levels, weather texts, the
// exact requests and their time limits, and answers a hostile or broken service might send.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, CSP } from './harness.mjs';
import {
  openWeatherPage, chips, idle, until, FORECAST, AIR, HANGZHOU, HOSTS, locationStorage,
} from './weather-fixtures.mjs';

let session;
before(async () => { session = await openSession(); });
after(async () => { await session?.close(); });

const manual = (record = HANGZHOU) => ({ storage: locationStorage(record) });

/** Answers the next refresh from `plans` and waits for it to end. */
async function refreshWith(h, services, plans) {
  Object.assign(services.plans, plans);
  await h.page.evaluate(() => { refreshWeather(); });
  await idle(h);
}

const errorsStartingWith = (h, prefix) => h.consoleTexts('error').filter((t) => t.startsWith(prefix));

test('a successful refresh fills all three chips', async () => {
  const { h } = await openWeatherPage(session, manual());
  assert.deepEqual(await chips(h), {
    label: '杭州 晴间多云', temp: '18°', tempRange: '(12°~21°)', humidity: '63%', humidityRange: '(45%~88%)',
    aqi: '57', level: '良', levelClass: 'aqi-level aqi-fair', aqiRange: '(18~57)',
  });
  assert.deepEqual(h.consoleTexts(), []);
  assert.deepEqual(await h.cspViolations(), []);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the service origins are exactly those the security policy admits', async () => {
  const { h, services } = await openWeatherPage(session, manual());
  const connect = CSP.split('; ').find((d) => d.startsWith('connect-src')).split(' ').slice(2);
  const used = await h.page.evaluate(() => Object.values(WEATHER_SERVICES).map((u) => new URL(u).origin));
  assert.deepEqual([...used].sort(), [...connect].sort());
  assert.deepEqual(services.requests.map((r) => new URL(r.url).hostname).sort(),
    [HOSTS.forecast, HOSTS.air].sort());
  await h.close();
});

describe('requests', () => {
  const CASES = [
    // latitude, longitude as stored, their text in the query
    [30.29365, 120.16142, '30.29365', '120.16142'],
    [-33.86785, -151.20732, '-33.86785', '-151.20732'],
    [0, 7, '0', '7'],
  ];
  for (const [lat, lon, latText, lonText] of CASES) {
    test(`forecast and air quality for ${lat}, ${lon}`, async () => {
      const { h, services } = await openWeatherPage(session,
        manual({ city: 'X', latitude: lat, longitude: lon, manual: true, ts: 0 }));
      assert.deepEqual(services.of('forecast').map((r) => [r.method, r.url]), [['GET',
        `https://api.open-meteo.com/v1/forecast?latitude=${latText}&longitude=${lonText}` +
        '&current=temperature_2m,relative_humidity_2m,weather_code' +
        '&daily=temperature_2m_max,temperature_2m_min,relative_humidity_2m_max,relative_humidity_2m_min' +
        '&forecast_days=1&timezone=auto']]);
      assert.deepEqual(services.of('air').map((r) => [r.method, r.url]), [['GET',
        `https://air-quality-api.open-meteo.com/v1/air-quality?latitude=${latText}` +
        `&longitude=${lonText}&current=us_aqi&hourly=us_aqi&forecast_days=1&timezone=auto`]]);
      for (const r of services.requests) assert.equal(r.headers.cookie, undefined);
      await h.close();
    });
  }
});

describe('forecast answers', () => {
  const withCurrent = (current, daily = FORECAST.daily) => ({ json: { current, daily } });
  const now = (t, hum = 50, code = 0) => ({ temperature_2m: t, relative_humidity_2m: hum, weather_code: code });

  test('display rounding: nearest integer, halves towards +∞, never -0', async () => {
    const { h, services } = await openWeatherPage(session, manual());
    const CASES = [
      // temperature, humidity, daily min/max temperature -> temp, humidity, range
      [-0.4, 63.5, [-0.5, 21.5], '0°', '64%', '(0°~22°)'],
      [21.5, 0.4, [-2.5, 2.5], '22°', '0%', '(-2°~3°)'],
      [-2.5, 99.5, [-2.6, -0.0], '-2°', '100%', '(-3°~0°)'],
      [0.49999999999999994, 50, [-3.5, -1.4], '0°', '50%', '(-3°~-1°)'],
      [-0, 49.5, [0.5, 1e3], '0°', '50%', '(1°~1000°)'],
      [37.2, 12.49, [36.6, 39.9], '37°', '12%', '(37°~40°)'],
    ];
    for (const [t, hum, [lo, hi], temp, humidity, range] of CASES) {
      await refreshWith(h, services, { forecast: withCurrent(now(t, hum), {
        temperature_2m_min: [lo], temperature_2m_max: [hi],
        relative_humidity_2m_min: [hum], relative_humidity_2m_max: [hum],
      }) });
      const got = await chips(h);
      assert.deepEqual([got.temp, got.humidity, got.tempRange, got.humidityRange],
        [temp, humidity, range, `(${humidity}~${humidity})`], `t=${t} hum=${hum}`);
    }
    await h.close();
  });

  test('weather codes: 2 is 多云, 4, absent and non-numbers are 未知', async () => {
    const { h, services } = await openWeatherPage(session, manual());
    for (const [code, text] of [[2, '多云'], [4, '未知'], [undefined, '未知'], ['2', '未知'], [2.5, '未知'],
      [null, '未知'], [[2], '未知'], [99, '雷暴冰雹'], [0, '晴']]) {
      const current = { temperature_2m: 10, relative_humidity_2m: 50 };
      if (code !== undefined) current.weather_code = code;
      await refreshWith(h, services, { forecast: withCurrent(current) });
      assert.equal(await h.text('weather-label'), `杭州 ${text}`, `code ${JSON.stringify(code)}`);
    }
    await h.close();
  });

  test('the whole weather-text table, every other code 未知', async () => {
    const { h } = await openWeatherPage(session, manual());
    const TABLE = {
      0: '晴', 1: '晴间多云', 2: '多云', 3: '阴', 45: '雾', 48: '雾凇', 51: '毛毛雨', 53: '毛毛雨', 55: '毛毛雨',
      56: '冻雨', 57: '冻雨', 61: '小雨', 63: '中雨', 65: '大雨', 66: '冻雨', 67: '冻雨', 71: '小雪', 73: '中雪',
      75: '大雪', 77: '雪粒', 80: '阵雨', 81: '阵雨', 82: '强阵雨', 85: '阵雪', 86: '阵雪', 95: '雷阵雨',
      96: '雷暴冰雹', 99: '雷暴冰雹',
    };
    const got = await h.page.evaluate(() => {
      const out = {};
      for (let code = -1; code <= 130; code++) out[code] = weatherText(code);
      return out;
    });
    for (let code = -1; code <= 130; code++) assert.equal(got[code], TABLE[code] ?? '未知', `code ${code}`);
    const odd = await h.page.evaluate(() =>
      [NaN, Infinity, '0', 'constructor', '__proto__', {}, true].map((c) => weatherText(c)));
    assert.deepEqual(odd, Array(7).fill('未知'));
    await h.close();
  });

  test('missing daily block or values leave the ranges empty', async () => {
    const { h, services } = await openWeatherPage(session, manual());
    const CASES = [
      // daily block -> temperature range, humidity range
      [undefined, '', ''],
      [null, '', ''],
      [{ temperature_2m_min: [null], temperature_2m_max: [3], relative_humidity_2m_min: [40], relative_humidity_2m_max: [60] },
        '', '(40%~60%)'],
      [{ temperature_2m_min: 1, temperature_2m_max: 3, relative_humidity_2m_min: [], relative_humidity_2m_max: [] }, '', ''],
      [{ temperature_2m_min: ['1'], temperature_2m_max: [3] }, '', ''],
      [{ temperature_2m_min: [1, 99], temperature_2m_max: [3, -99] }, '(1°~3°)', ''],
      [[1, 2, 3], '', ''],
    ];
    for (const [daily, tempRange, humidityRange] of CASES) {
      const json = { current: now(10, 50) };
      if (daily !== undefined) json.daily = daily;
      await refreshWith(h, services, { forecast: { json } });
      const got = await chips(h);
      assert.deepEqual([got.label, got.temp, got.humidity, got.tempRange, got.humidityRange],
        ['杭州 晴', '10°', '50%', tempRange, humidityRange], JSON.stringify(daily));
    }
    await h.close();
  });

  // Each case follows a good refresh, so a failure must also wipe what the last one showed.
  const FAILURES = [
    // name, forecast plan, text that the console error carries
    ['HTTP 500', { status: 500, body: 'oops' }, 'HTTP 500'],
    ['HTTP 404 with a JSON body', { status: 404, json: FORECAST }, 'HTTP 404'],
    ['HTTP 304', { status: 304, body: '' }, 'HTTP 304'],
    ['a network fault', { abort: 'failed' }, 'TypeError'],
    ['a body that is not JSON', { body: '<html>busy</html>' }, 'SyntaxError'],
    ['NaN in the body', { body: '{"current":{"temperature_2m":NaN,"relative_humidity_2m":50}}' }, 'SyntaxError'],
    ['no current block', { json: { daily: FORECAST.daily } }, '天气数据异常'],
    ['a null body', { json: null }, '天气数据异常'],
    ['an array body', { json: [FORECAST] }, '天气数据异常'],
    ['a temperature as text', { json: { current: now('18') } }, '天气数据异常'],
    ['no humidity', { json: { current: { temperature_2m: 18 } } }, '天气数据异常'],
    ['a null temperature', { json: { current: now(null) } }, '天气数据异常'],
    ['a temperature as an object', { json: { current: now({ value: 18 }) } }, '天气数据异常'],
  ];
  for (const [name, plan, errorText] of FAILURES) {
    test(`forecast failure: ${name}`, async () => {
      const { h, services } = await openWeatherPage(session, manual());
      await refreshWith(h, services, { forecast: plan });
      assert.deepEqual(await chips(h), {
        label: '杭州 天气获取失败', temp: '--°', tempRange: '', humidity: '--%', humidityRange: '',
        aqi: '57', level: '良', levelClass: 'aqi-level aqi-fair', aqiRange: '(18~57)',
      });
      const errors = errorsStartingWith(h, '天气获取失败');
      assert.equal(errors.length, 1);
      assert.ok(errors[0].includes(errorText), errors[0]);
      assert.deepEqual(h.errors, []);
      await h.close();
    });
  }
});

describe('air-quality answers', () => {
  test('levels come from the unrounded value; the shown value is rounded', async () => {
    const { h, services } = await openWeatherPage(session, manual());
    const CASES = [
      // current US AQI, shown value, level, class
      [0, '0', '优', 'aqi-good'],
      [50, '50', '优', 'aqi-good'],
      [50.4, '50', '良', 'aqi-fair'],
      [50.5, '51', '良', 'aqi-fair'],
      [100, '100', '良', 'aqi-fair'],
      [100.2, '100', '轻度', 'aqi-light'],
      [150, '150', '轻度', 'aqi-light'],
      [150.01, '150', '中度', 'aqi-mid'],
      [200, '200', '中度', 'aqi-mid'],
      [201, '201', '重度', 'aqi-heavy'],
      [300, '300', '重度', 'aqi-heavy'],
      [301, '301', '严重', 'aqi-severe'],
      [999, '999', '严重', 'aqi-severe'],
      [-0.3, '0', '优', 'aqi-good'],
      [12, '12', '优', 'aqi-good'], // after severe: the class list is reset, not added to
    ];
    for (const [value, shown, level, cls] of CASES) {
      await refreshWith(h, services, { air: { json: { current: { us_aqi: value }, hourly: { us_aqi: [10, 20] } } } });
      const got = await chips(h);
      assert.deepEqual([got.aqi, got.level, got.levelClass, got.aqiRange],
        [shown, level, `aqi-level ${cls}`, '(10~20)'], `AQI ${value}`);
    }
    await h.close();
  });

  const CASES = [
    // name, air answer -> shown value, level, range
    ['no current value, hourly range kept', { hourly: { us_aqi: [12, 57.6, 30] } }, '--', '', '(12~58)'],
    ['current value as text', { current: { us_aqi: '57' }, hourly: { us_aqi: [12, 30] } }, '--', '', '(12~30)'],
    ['null hourly values are left out', { current: { us_aqi: 40 }, hourly: { us_aqi: [null, 35, null, 80, null] } },
      '40', '优', '(35~80)'],
    ['values of other types are left out', { current: { us_aqi: 40 }, hourly: { us_aqi: ['999', true, [1], { v: 2 }, 41, -3] } },
      '40', '优', '(-3~41)'],
    ['all hourly values null: no range', { current: { us_aqi: 40 }, hourly: { us_aqi: [null, null] } }, '40', '优', ''],
    ['an empty hourly list: no range', { current: { us_aqi: 40 }, hourly: { us_aqi: [] } }, '40', '优', ''],
  ];
  for (const [name, json, aqi, level, aqiRange] of CASES) {
    test(name, async () => {
      const { h } = await openWeatherPage(session, manual(), { air: { json } });
      const got = await chips(h);
      assert.deepEqual([got.aqi, got.level, got.aqiRange], [aqi, level, aqiRange]);
      assert.equal(got.label, '杭州 晴间多云');
      assert.deepEqual(h.consoleTexts('error'), []);
      await h.close();
    });
  }

  test('a very long hourly list gives its range without a fault', async () => {
    const hourly = Array.from({ length: 400000 }, (_, i) => (i % 7 === 0 ? null : 20 + (i % 300)));
    hourly[123457] = 5;
    const { h } = await openWeatherPage(session, manual(), { air: { json: { current: { us_aqi: 30 }, hourly: { us_aqi: hourly } } } });
    const got = await chips(h);
    assert.deepEqual([got.aqi, got.aqiRange], ['30', '(5~319)']);
    assert.deepEqual(h.consoleTexts('error'), []);
    await h.close();
  });

  const FAILURES = [
    ['HTTP 503', { status: 503, body: '' }, 'HTTP 503'],
    ['a network fault', { abort: 'connectionrefused' }, 'TypeError'],
    ['hourly not a list', { json: { current: { us_aqi: 40 }, hourly: { us_aqi: 40 } } }, '空气质量数据异常'],
    ['no hourly block', { json: { current: { us_aqi: 40 } } }, '空气质量数据异常'],
    ['a body that is not JSON', { body: 'nope' }, 'SyntaxError'],
  ];
  for (const [name, plan, errorText] of FAILURES) {
    test(`air-quality failure: ${name} blanks only its own chip`, async () => {
      const { h, services } = await openWeatherPage(session, manual());
      await refreshWith(h, services, { air: plan });
      assert.deepEqual(await chips(h), {
        label: '杭州 晴间多云', temp: '18°', tempRange: '(12°~21°)', humidity: '63%', humidityRange: '(45%~88%)',
        aqi: '--', level: '', levelClass: 'aqi-level', aqiRange: '',
      });
      const errors = errorsStartingWith(h, '空气质量获取失败');
      assert.equal(errors.length, 1);
      assert.ok(errors[0].includes(errorText), errors[0]);
      assert.deepEqual(errorsStartingWith(h, '天气获取失败'), []);
      await h.close();
    });
  }
});

describe('time limits', () => {
  test('forecast: 12 s', async () => {
    const { h } = await openWeatherPage(session, { ...manual(), wait: false }, { forecast: { hang: true } });
    await until(h, () => document.getElementById('weather-aqi').textContent === '57');
    await h.page.clock.runFor(11999);
    assert.equal(await h.text('weather-label'), '杭州 更新中');
    await h.page.clock.runFor(1);
    await idle(h);
    assert.equal(await h.text('weather-label'), '杭州 天气获取失败');
    assert.equal(errorsStartingWith(h, '天气获取失败').length, 1);
    await h.close();
  });

  test('air quality: 20 s, and the refresh waits for it', async () => {
    const { h } = await openWeatherPage(session, { ...manual(), wait: false }, { air: { hang: true } });
    await until(h, () => document.getElementById('weather-temp').textContent === '18°');
    await h.page.clock.runFor(19999);
    assert.equal(await h.page.evaluate(() => refreshing), true);
    await h.page.clock.runFor(1);
    await idle(h);
    assert.equal(await h.text('weather-aqi'), '--');
    assert.equal(errorsStartingWith(h, '空气质量获取失败').length, 1);
    assert.equal(await h.text('weather-label'), '杭州 晴间多云');
    await h.close();
  });
});

test('without a location every chip shows its empty state', async () => {
  for (const bridge of ['none', 'core']) {
    const { h, services } = await openWeatherPage(session, { bridge });
    assert.deepEqual(await chips(h), {
      label: '定位失败', temp: '--°', tempRange: '', humidity: '--%', humidityRange: '',
      aqi: '--', level: '', levelClass: 'aqi-level', aqiRange: '',
    }, bridge);
    assert.deepEqual(services.requests, []);
    assert.equal(errorsStartingWith(h, '定位失败').length, 1);
    await h.close();
  }
});

test('city names from outside are shown as text, never as markup', async () => {
  const city = '<img src=x onerror="window.__pwned=1">&amp;<b>杭</b>';
  const { h } = await openWeatherPage(session, manual({ ...HANGZHOU, city }));
  assert.equal(await h.text('weather-label'), `${city} 晴间多云`);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#weather-chip img, #weather-chip b').length), 0);
  assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
  await h.close();
});

test('a city name that contains 获取失败 still counts as a success', async () => {
  const { h, services } = await openWeatherPage(session, manual({ ...HANGZHOU, city: '天气获取失败村' }));
  assert.equal(await h.text('weather-label'), '天气获取失败村 晴间多云');
  await h.page.clock.runFor(120000);
  assert.equal(services.of('forecast').length, 1, 'no retry after 2 minutes');
  await h.page.clock.runFor(480000);
  await idle(h);
  assert.equal(services.of('forecast').length, 2, 'the next refresh after 10 minutes');
  await h.close();
});
