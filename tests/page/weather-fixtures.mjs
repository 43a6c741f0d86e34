// Offline stand-ins for the three Open-Meteo services of the weather chips and the city search, and a
// page helper that opens the widget with them. Each service answers from a plan, changeable at any time:
//   {json: value} 200 with the value as JSON; {status, body} raw answer; {abort: 'failed'} network fault;
//   {hang: true} stays pending until release(kind, plan); a function (url) => plan; an array of plans is
//   consumed in order and its last one repeats.
import { flush } from './harness.mjs';

export const HOSTS = {
  forecast: 'api.open-meteo.com',
  air: 'air-quality-api.open-meteo.com',
  search: 'geocoding-api.open-meteo.com',
};

export const FORECAST = {
  current: { temperature_2m: 18.4, relative_humidity_2m: 63, weather_code: 1 },
  daily: {
    temperature_2m_max: [21.2], temperature_2m_min: [12.3],
    relative_humidity_2m_max: [88], relative_humidity_2m_min: [45],
  },
};

export const AIR = { current: { us_aqi: 57 }, hourly: { us_aqi: [18, 40, 57, null, 33] } };

export const HANGZHOU = { city: '杭州', latitude: 30.29365, longitude: 120.16142, manual: true, ts: 1 };

export const locationStorage = (record) => ({ 'zentick:location-v5': JSON.stringify(record) });

export function fakeServices(plans = {}) {
  const services = {
    plans: { forecast: { json: FORECAST }, air: { json: AIR }, search: { json: { results: [] } }, ...plans },
    requests: [],
    pending: [],
    /** Requests to one service so far: [{url, method, headers}]. */
    of(kind) {
      return this.requests.filter((r) => r.kind === kind);
    },
    async release(kind, plan) {
      const i = this.pending.findIndex((p) => p.kind === kind);
      if (i < 0) throw new Error(`no pending ${kind} request`);
      const [{ route }] = this.pending.splice(i, 1);
      await answer(route, plan);
    },
  };
  const handler = (kind) => async (route) => {
    const request = route.request();
    services.requests.push({ kind, url: request.url(), method: request.method(), headers: request.headers() });
    let plan = services.plans[kind];
    if (Array.isArray(plan)) plan = plan.length > 1 ? plan.shift() : plan[0];
    if (typeof plan === 'function') plan = plan(request.url());
    if (plan.hang) services.pending.push({ kind, route });
    else await answer(route, plan);
  };
  services.install = async (page) => {
    for (const [kind, host] of Object.entries(HOSTS)) {
      await page.route((url) => url.protocol === 'https:' && url.hostname === host, handler(kind));
    }
  };
  return services;
}

async function answer(route, plan) {
  try {
    if (plan.abort) await route.abort(plan.abort);
    else {
      await route.fulfill({
        status: plan.status ?? 200,
        contentType: plan.contentType ?? 'application/json',
        body: plan.body ?? JSON.stringify(plan.json),
      });
    }
  } catch {
    // The page gave the request up (abort timer, closed context): nothing to answer any more.
  }
}

/**
 * Opens the widget with the fake services; `options` as for session.newPage. Waits until the first
 * refresh has ended unless `options.wait` is false.
 */
export async function openWeatherPage(session, options = {}, plans = {}) {
  const { wait = true, ...pageOptions } = options;
  const services = fakeServices(plans);
  const h = await session.newPage({ ...pageOptions, goto: false });
  await services.install(h.page);
  await h.load();
  if (wait) await idle(h);
  return { h, services };
}

/** Polls `predicate` in the page (the fake clock stays where it is) until it holds. */
export async function until(h, predicate, arg, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await h.page.evaluate(predicate, arg)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${predicate}`);
    await flush(h, 1);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** Until no weather refresh is running. */
export const idle = (h) => until(h, () => !refreshing);

/** Lets whatever could still arrive arrive, for checks that something did not happen. */
export async function settle(h, rounds = 6) {
  for (let i = 0; i < rounds; i++) {
    await flush(h, 2);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** The texts of the three chips. */
export async function chips(h) {
  return {
    label: await h.text('weather-label'),
    temp: await h.text('weather-temp'),
    tempRange: await h.text('weather-temp-range'),
    humidity: await h.text('weather-humidity'),
    humidityRange: await h.text('weather-humidity-range'),
    aqi: await h.text('weather-aqi'),
    level: await h.text('aqi-level'),
    levelClass: await h.attr('aqi-level', 'class'),
    aqiRange: await h.text('weather-aqi-range'),
  };
}

/** Records every text written into #weather-label from now on. */
export async function recordLabels(h) {
  await h.page.evaluate(() => {
    window.__labels = [];
    const label = document.getElementById('weather-label');
    new MutationObserver(() => window.__labels.push(label.textContent))
      .observe(label, { childList: true, characterData: true, subtree: true });
  });
  return () => h.page.evaluate(() => window.__labels.splice(0));
}
