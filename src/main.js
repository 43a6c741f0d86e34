// Zentick widget page script. One classic script, loaded after vendor/lunar.js and the whole document.
// Sections: host bridge and storage · elements · clock and calendar · countdowns · weather and city panel ·
// preferences, menu, drag and font panel · event wiring · start-up.
'use strict';

/* ======================================================================================================
 * Host bridge and storage
 * ==================================================================================================== */

// The host injects its bridge before the page loads; without it every host feature is skipped.
const hostInvoke = (() => {
  const bridge = window.__ZENTICK__;
  if (!bridge) return null;
  if (bridge.core && typeof bridge.core.invoke === 'function') return bridge.core.invoke.bind(bridge.core);
  if (typeof bridge.invoke === 'function') return bridge.invoke.bind(bridge);
  return null;
})();

function hasBridge() {
  return hostInvoke !== null;
}

// A host call as a promise; a bridge that throws instead of rejecting is turned into a rejection.
function invoke(name, args) {
  try {
    return Promise.resolve(args === undefined ? hostInvoke(name) : hostInvoke(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

const STORAGE_KEYS = {
  alwaysOnTop: 'zentick:always-on-top',
  showSeconds: 'zentick:show-seconds',
  lockPosition: 'zentick:lock-position',
  clockOffset: 'zentick:clock-offset',
  clockFont: 'zentick:clock-font',
  location: 'zentick:location-v5',
  countdowns: 'zentick:countdowns',
};

// Storage can refuse (quota, disabled profile); the widget then keeps working from memory.
function storageGet(key) {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    console.error('读取存储失败', key, error);
    return null;
  }
}

function storageSet(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    console.error('写入存储失败', key, error);
  }
}

function storageRemove(key) {
  try {
    localStorage.removeItem(key);
  } catch (error) {
    console.error('写入存储失败', key, error);
  }
}

function readBool(key, fallback) {
  const text = storageGet(key);
  return text === null ? fallback : text === 'true';
}

function writeBool(key, value) {
  storageSet(key, value ? 'true' : 'false');
}

const CLOCK_FONTS = ['dseg', 'mono'];

function readClockFont() {
  const text = storageGet(STORAGE_KEYS.clockFont);
  return CLOCK_FONTS.includes(text) ? text : 'dseg';
}

const prefs = {
  alwaysOnTop: readBool(STORAGE_KEYS.alwaysOnTop, true),
  showSeconds: readBool(STORAGE_KEYS.showSeconds, true),
  lockPosition: readBool(STORAGE_KEYS.lockPosition, false),
  clockFont: readClockFont(),
};

/* ======================================================================================================
 * Elements, looked up once
 * ==================================================================================================== */

const $ = (id) => document.getElementById(id);

const el = {
  widget: $('widget'),
  time: $('time'),
  clockHour: $('clock-hour'),
  clockMinute: $('clock-minute'),
  clockSeconds: $('clock-seconds'),
  clockSecondsCard: $('clock-seconds-card'),
  date: $('date'),
  lunarDate: $('lunar-date'),
  lunarTag: $('lunar-tag'),
  countdownList: $('countdown-list'),
  weatherChip: $('weather-chip'),
  weatherLabel: $('weather-label'),
  weatherTemp: $('weather-temp'),
  weatherTempRange: $('weather-temp-range'),
  weatherHumidity: $('weather-humidity'),
  weatherHumidityRange: $('weather-humidity-range'),
  weatherAqi: $('weather-aqi'),
  aqiLevel: $('aqi-level'),
  weatherAqiRange: $('weather-aqi-range'),
  countdownPanel: $('countdown-panel'),
  countdownName: $('countdown-name'),
  countdownDate: $('countdown-date'),
  countdownAdd: $('countdown-add'),
  countdownManageList: $('countdown-manage-list'),
  countdownClose: $('countdown-close'),
  countdownCancel: $('countdown-cancel'),
  fontPanel: $('font-panel'),
  fontOptions: $('font-options'),
  fontClose: $('font-close'),
  fontCancel: $('font-cancel'),
  locator: $('locator'),
  cityInput: $('city-input'),
  locatorResults: $('locator-results'),
  locateAuto: $('locate-auto'),
  locateCancel: $('locate-cancel'),
  menu: $('menu'),
  toggleTop: $('toggle-top'),
  toggleSeconds: $('toggle-seconds'),
  toggleLock: $('toggle-lock'),
  toggleAutostart: $('toggle-autostart'),
  setFont: $('set-font'),
  setCity: $('set-city'),
  setCountdowns: $('set-countdowns'),
  refreshWeatherItem: $('refresh-weather'),
  quit: $('quit'),
};

/* ======================================================================================================
 * Clock and calendar
 * ==================================================================================================== */

const DAY_MS = 86400000;
const CLOCK_RESYNC_INTERVAL = 1800000;
const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

// Network time minus local time, in ms. A stored text that is not a finite number counts as 0.
let clockOffset = (() => {
  const value = Number(storageGet(STORAGE_KEYS.clockOffset));
  return Number.isFinite(value) ? value : 0;
})();
let lastDayKey = '';

function pad(value) {
  return String(value).padStart(2, '0');
}

function correctedMillis() {
  return Date.now() + clockOffset;
}

/** The corrected time as a date value; every shown field is a local field of it. */
function correctedNow() {
  return new Date(correctedMillis());
}

// Calendar-day number of a local date: days since 1970-01-01 counted on the UTC line, so no zone
// offset or daylight-saving hour enters a difference of two days.
function dayNumber(year, monthIndex, day) {
  return Math.round(Date.UTC(year, monthIndex, day) / DAY_MS);
}

function localDayNumber(date) {
  return dayNumber(date.getFullYear(), date.getMonth(), date.getDate());
}

function renderClock() {
  try {
    const now = correctedNow();
    el.clockHour.textContent = pad(now.getHours());
    el.clockMinute.textContent = pad(now.getMinutes());
    el.clockSeconds.textContent = pad(now.getSeconds());
    const key = `${now.getFullYear()}-${now.getMonth()}-${now.getDate()}`;
    if (key !== lastDayKey) {
      lastDayKey = key;
      renderCalendar(now);
      renderCountdowns();
    }
  } finally {
    // A fault in one render must not stop the clock; the next tick lands just after the next whole
    // second of the corrected time.
    const drift = ((correctedMillis() % 1000) + 1000) % 1000;
    setTimeout(renderClock, 1000 - drift);
  }
}

function renderCalendar(now) {
  el.date.textContent = `${now.getFullYear()}年${now.getMonth() + 1}月${now.getDate()}日 ` +
    `星期${WEEKDAYS[now.getDay()]} 第${weekOfYear(now)}周 第${dayOfYear(now)}天`;

  if (typeof Solar === 'undefined') {
    el.lunarDate.textContent = '农历不可用';
    return;
  }
  const solar = Solar.fromDate(now);
  const lunar = solar.getLunar();
  el.lunarDate.textContent = `农历${lunar.getMonthInChinese()}月${lunar.getDayInChinese()}日 ` +
    `${lunar.getYearInGanZhi()}${lunar.getYearShengXiao()}年 ` +
    `${lunar.getMonthInGanZhi()}月 ${lunar.getDayInGanZhi()}日`;
  const festivals = solar.getFestivals().concat(lunar.getFestivals());
  el.lunarTag.textContent = lunar.getJieQi() || festivals[0] || '';
}

/** ISO 8601 week number of the date's local calendar day. */
function weekOfYear(date) {
  const thursday = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  const weekday = thursday.getUTCDay() || 7;
  thursday.setUTCDate(thursday.getUTCDate() + 4 - weekday);
  const start = Date.UTC(thursday.getUTCFullYear(), 0, 1);
  return Math.ceil(((thursday.getTime() - start) / DAY_MS + 1) / 7);
}

/** Ordinal day (1 = 1 January) of the date's local calendar day. */
function dayOfYear(date) {
  // Counted on calendar days rather than local midnights: on the day a zone leaves daylight-saving time,
  // the instant after the switch lies further from the year start than its midnight does.
  return localDayNumber(date) - dayNumber(date.getFullYear(), 0, 0);
}

async function syncClock() {
  if (!hasBridge()) return;
  try {
    const offset = await invoke('ntp_offset');
    if (typeof offset === 'number' && Number.isFinite(offset)) {
      clockOffset = offset;
      storageSet(STORAGE_KEYS.clockOffset, String(offset));
    }
  } catch (error) {
    console.error('校时失败', error);
  }
}

/* ======================================================================================================
 * Countdowns
 * ==================================================================================================== */

function renderCountdowns() {}

function hideCountdownPanel() {
  el.countdownPanel.hidden = true;
}

function openCountdownPanel() {
  hideMenu();
  hideLocator();
  el.countdownPanel.hidden = false;
}

function bindCountdownEvents() {}

/* ======================================================================================================
 * Weather, air quality and the city panel
 * Start-up, the menu and Escape reach this section only through refreshWeather, openLocator,
 * hideLocator and bindWeatherEvents.
 * ==================================================================================================== */

function refreshWeather() {}

function openLocator() {
  hideMenu();
  hideCountdownPanel();
  el.locator.hidden = false;
}

function hideLocator() {
  el.locator.hidden = true;
}

function bindWeatherEvents() {
  el.weatherChip.addEventListener('click', openLocator);
  el.locateCancel.addEventListener('click', hideLocator);
}

/* ======================================================================================================
 * Preferences, menu, drag and font panel
 * ==================================================================================================== */

let fontSnapshot = prefs.clockFont;

function applyPrefs() {
  el.clockSecondsCard.classList.toggle('hidden', !prefs.showSeconds);
  el.toggleSeconds.setAttribute('aria-checked', String(prefs.showSeconds));
  el.toggleTop.setAttribute('aria-checked', String(prefs.alwaysOnTop));
  el.toggleLock.setAttribute('aria-checked', String(prefs.lockPosition));
  el.widget.classList.toggle('locked', prefs.lockPosition);
  el.time.classList.remove('font-dseg', 'font-mono');
  el.time.classList.add(`font-${prefs.clockFont}`);
  for (const option of el.fontOptions.querySelectorAll('.font-option')) {
    option.setAttribute('aria-checked', String(option.dataset.font === prefs.clockFont));
  }
}

function applyAlwaysOnTop() {
  if (!hasBridge()) return Promise.resolve();
  return invoke('set_always_on_top', { enabled: prefs.alwaysOnTop })
    .catch((error) => console.error('无法设置置顶状态', error));
}

function anyPanelOpen() {
  return !el.countdownPanel.hidden || !el.fontPanel.hidden || !el.locator.hidden;
}

function showMenu() {
  el.menu.hidden = false;
  const rect = el.widget.getBoundingClientRect();
  const style = el.menu.style;
  style.left = `${rect.left + (rect.width * 2) / 3}px`;
  style.top = `${rect.top}px`;
  style.width = `${rect.width / 3}px`;
  style.height = `${rect.height}px`;
  style.maxWidth = 'none';
  style.maxHeight = 'none';
}

function hideMenu() {
  el.menu.hidden = true;
}

function startDrag(event) {
  if (event.button !== 0 || prefs.lockPosition || !hasBridge()) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target && target.closest('.menu, .chip-action, .locator')) return;
  invoke('start_drag').catch((error) => console.error('拖动失败', error));
}

function toggleAlwaysOnTop() {
  prefs.alwaysOnTop = !prefs.alwaysOnTop;
  writeBool(STORAGE_KEYS.alwaysOnTop, prefs.alwaysOnTop);
  applyPrefs();
  applyAlwaysOnTop();
}

function toggleSeconds() {
  prefs.showSeconds = !prefs.showSeconds;
  writeBool(STORAGE_KEYS.showSeconds, prefs.showSeconds);
  applyPrefs();
}

function toggleLock() {
  prefs.lockPosition = !prefs.lockPosition;
  writeBool(STORAGE_KEYS.lockPosition, prefs.lockPosition);
  applyPrefs();
}

function updateAutostartState() {
  if (!hasBridge()) {
    el.toggleAutostart.setAttribute('aria-checked', 'false');
    return Promise.resolve();
  }
  return invoke('plugin:autostart|is_enabled')
    .then((enabled) => el.toggleAutostart.setAttribute('aria-checked', enabled === true ? 'true' : 'false'))
    .catch((error) => console.error('读取开机启动状态失败', error));
}

async function toggleAutostart() {
  if (!hasBridge()) return;
  try {
    const enabled = await invoke('plugin:autostart|is_enabled');
    await invoke(enabled === true ? 'plugin:autostart|disable' : 'plugin:autostart|enable');
  } catch (error) {
    console.error('切换开机启动失败', error);
  }
  // The mark always shows what the host reports, never an assumed state.
  updateAutostartState();
}

function openFontPanel() {
  hideMenu();
  hideLocator();
  hideCountdownPanel();
  fontSnapshot = prefs.clockFont;
  el.fontPanel.hidden = false;
  applyPrefs();
}

function setClockFont(font) {
  if (!CLOCK_FONTS.includes(font) || font === prefs.clockFont) return;
  prefs.clockFont = font;
  storageSet(STORAGE_KEYS.clockFont, font);
  applyPrefs();
}

function hideFontPanel() {
  el.fontPanel.hidden = true;
}

function cancelFontPanel() {
  if (prefs.clockFont !== fontSnapshot) {
    prefs.clockFont = fontSnapshot;
    storageSet(STORAGE_KEYS.clockFont, fontSnapshot);
    applyPrefs();
  }
  hideFontPanel();
}

function quitApp() {
  if (hasBridge()) invoke('quit_app');
}

// Older releases cached the placeholder "当前位置" as a city for hours; such a record, and one that
// does not parse, is dropped so that the weather locates afresh.
function cleanUpLocation() {
  const text = storageGet(STORAGE_KEYS.location);
  if (text === null) return;
  let record;
  try {
    record = JSON.parse(text);
  } catch {
    storageRemove(STORAGE_KEYS.location);
    return;
  }
  if (record && typeof record === 'object' && !record.manual && record.city === '当前位置') {
    storageRemove(STORAGE_KEYS.location);
  }
}

/* ======================================================================================================
 * Event wiring
 * ==================================================================================================== */

function bindEvents() {
  // The widget's handler runs before the document's for the same press.
  el.widget.addEventListener('pointerdown', startDrag);

  document.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    if (el.menu.contains(event.target) || anyPanelOpen()) return;
    showMenu();
  });
  document.addEventListener('pointerdown', (event) => {
    if (!el.menu.hidden && !el.menu.contains(event.target)) hideMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    hideMenu();
    hideLocator();
    hideCountdownPanel();
    hideFontPanel();
  });
  window.addEventListener('blur', hideMenu);

  el.toggleTop.addEventListener('click', toggleAlwaysOnTop);
  el.toggleSeconds.addEventListener('click', toggleSeconds);
  el.toggleLock.addEventListener('click', toggleLock);
  el.toggleAutostart.addEventListener('click', toggleAutostart);
  el.setFont.addEventListener('click', openFontPanel);
  el.setCity.addEventListener('click', openLocator);
  el.setCountdowns.addEventListener('click', openCountdownPanel);
  el.refreshWeatherItem.addEventListener('click', () => refreshWeather());

  el.fontOptions.addEventListener('click', (event) => {
    const option = event.target instanceof Element ? event.target.closest('.font-option') : null;
    if (option) setClockFont(option.dataset.font);
  });
  el.fontClose.addEventListener('click', hideFontPanel);
  el.fontCancel.addEventListener('click', cancelFontPanel);

  bindCountdownEvents();
  bindWeatherEvents();

  el.quit.addEventListener('click', quitApp);
}

/* ======================================================================================================
 * Start-up
 * ==================================================================================================== */

function startUp() {
  bindEvents();
  cleanUpLocation();
  applyPrefs();
  updateAutostartState();
  renderCountdowns();
  renderClock();
  syncClock();
  applyAlwaysOnTop();
  refreshWeather();
  setInterval(syncClock, CLOCK_RESYNC_INTERVAL);
}

startUp();
