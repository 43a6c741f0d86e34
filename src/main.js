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

// Storage can refuse (quota, disabled profile); the widget then keeps working from memory, and every
// write says whether it took, so that what could not be saved is not shown as saved.
function storageGet(key) {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    console.error('读取存储失败', key, error);
    // What the key holds is not known: it is kept before a write replaces it.
    keepUnread(key);
    return null;
  }
}

// Keys whose stored text this run could not read whole (a list cut short, a flag of another form). Such
// a text is copied under a key of its own before the first write or removal replaces it.
const unreadKeys = new Set();

function keepUnread(key) {
  unreadKeys.add(key);
}

/** Copies an unread key's text aside, unless it is already there; throws when that cannot be done. */
function setAsideUnread(key) {
  if (!unreadKeys.has(key)) return;
  const text = localStorage.getItem(key);
  if (text !== null) {
    // Every text set aside has a key of its own: a later one never replaces an earlier one.
    let aside = `${key}-unreadable`;
    for (let n = 2; localStorage.getItem(aside) !== null && localStorage.getItem(aside) !== text; n++) {
      aside = `${key}-unreadable-${n}`;
    }
    if (localStorage.getItem(aside) === null) localStorage.setItem(aside, text);
    console.warn('存储内容无法读取，已另存', key, aside);
  }
  unreadKeys.delete(key);
}

/** Stores the text; false (and the key as it was) when storage refused. */
function storageSet(key, value) {
  try {
    setAsideUnread(key);
    localStorage.setItem(key, value);
    return true;
  } catch (error) {
    console.error('写入存储失败', key, error);
    return false;
  }
}

function storageRemove(key) {
  try {
    setAsideUnread(key);
    localStorage.removeItem(key);
    return true;
  } catch (error) {
    console.error('写入存储失败', key, error);
    return false;
  }
}

function readBool(key, fallback) {
  const text = storageGet(key);
  if (text !== null && text !== 'true' && text !== 'false') keepUnread(key);
  return text === null ? fallback : text === 'true';
}

function writeBool(key, value) {
  return storageSet(key, value ? 'true' : 'false');
}

const CLOCK_FONTS = ['dseg', 'mono'];

function readClockFont() {
  const text = storageGet(STORAGE_KEYS.clockFont);
  if (text !== null && !CLOCK_FONTS.includes(text)) keepUnread(STORAGE_KEYS.clockFont);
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
  countdownNameCount: $('countdown-name-count'),
  countdownDate: $('countdown-date'),
  datePicker: $('date-picker'),
  datePickerTitle: $('date-picker-title'),
  datePickerPrev: $('date-picker-prev'),
  datePickerNext: $('date-picker-next'),
  datePickerGrid: $('date-picker-grid'),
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
  saveNotice: $('save-notice'),
};

/* ======================================================================================================
 * Clock and calendar
 * ==================================================================================================== */

const DAY_MS = 86400000;
const CLOCK_RESYNC_INTERVAL = 1800000;
const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

// No real clock is ten years off; a larger offset is garbage and would carry the corrected time out of
// the date range ("NaN:NaN:NaN").
const CLOCK_OFFSET_LIMIT = 10 * 365.25 * DAY_MS;

function isSaneOffset(value) {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= CLOCK_OFFSET_LIMIT;
}

// Network time minus local time, in ms. A stored text that is not a sane number counts as 0.
let clockOffset = (() => {
  const text = storageGet(STORAGE_KEYS.clockOffset);
  const value = Number(text);
  if (text !== null && !isSaneOffset(value)) keepUnread(STORAGE_KEYS.clockOffset);
  return isSaneOffset(value) ? value : 0;
})();
let lastDayKey = '';

// A step of the system clock (set by hand, or by the system's time service after the offset was
// measured) shows as the system clock moving further than a monotonic clock between two ticks. Until
// the host has measured again, the corrected time takes the step back out: `clockStepCorrection` is
// the sum of the steps seen since the last measurement, negated.
const CLOCK_STEP_LIMIT = 1000;
let clockStepCorrection = 0;
let clockStepsSeen = 0;
let lastClockReading = null;

function pad(value) {
  return String(value).padStart(2, '0');
}

function correctedMillis() {
  return Date.now() + clockOffset + clockStepCorrection;
}

/**
 * The corrected time as a date value. Every shown field and every date decision of the page (the card,
 * the countdown list, the date field's bounds, the calendar's today and first month) is a local field
 * of it.
 */
function correctedNow() {
  return new Date(correctedMillis());
}

/** Today: the local day number of the corrected time. */
function correctedToday() {
  return localDayNumber(correctedNow());
}

// Called at the start of every tick. A step is measured between two ticks, however late the second one
// comes: a web view that runs its timers seldom moves both clocks alike.
function noticeClockStep() {
  const reading = { system: Date.now(), monotonic: performance.now() };
  const last = lastClockReading;
  lastClockReading = reading;
  if (last === null || !hasBridge()) return;
  const step = (reading.system - last.system) - (reading.monotonic - last.monotonic);
  if (!(Math.abs(step) > CLOCK_STEP_LIMIT)) return;
  clockStepCorrection -= step;
  clockStepsSeen += 1;
  syncClock();
}

// Calendar-day number of a local date: days since 1970-01-01 counted on the UTC line, so no zone
// offset or daylight-saving hour enters a difference of two days.
function dayNumber(year, monthIndex, day) {
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex, day); // unlike Date.UTC, keeps years below 100 as they are
  return Math.round(date.getTime() / DAY_MS);
}

function localDayNumber(date) {
  return dayNumber(date.getFullYear(), date.getMonth(), date.getDate());
}

function renderClock() {
  try {
    noticeClockStep();
    const now = correctedNow();
    // An unchanged text is not written again: a write lays its card out and repaints it all the same.
    for (const [node, text] of [[el.clockHour, pad(now.getHours())], [el.clockMinute, pad(now.getMinutes())],
      [el.clockSeconds, pad(now.getSeconds())]]) {
      if (node.textContent !== text) node.textContent = text;
    }
    followFormDay();
    const key = `${now.getFullYear()}-${now.getMonth()}-${now.getDate()}`;
    if (key !== lastDayKey) {
      lastDayKey = key;
      // Neither render keeps the other from running.
      try {
        renderCalendar(now);
      } finally {
        renderCountdowns();
      }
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

// One ntp_offset request at a time: a sync asked for while one is out (a step seen meanwhile) follows
// once it has answered.
let clockSyncing = false;
let clockSyncAgain = false;

async function syncClock() {
  if (!hasBridge()) return;
  if (clockSyncing) {
    clockSyncAgain = true;
    return;
  }
  clockSyncing = true;
  const stepsBefore = clockStepsSeen;
  let offset = null;
  try {
    offset = await invoke('ntp_offset');
  } catch (error) {
    console.error('校时失败', error);
  }
  clockSyncing = false;
  // After a step seen while the host measured, the answer may belong to either side of it: the sync
  // that follows decides.
  if (clockStepsSeen === stepsBefore) {
    if (isSaneOffset(offset)) {
      clockOffset = offset;
      clockStepCorrection = 0;
      storageSet(STORAGE_KEYS.clockOffset, String(offset));
    } else {
      settleClockStep();
    }
  }
  if (clockSyncAgain) {
    clockSyncAgain = false;
    syncClock();
  }
}

// Without the host's word on a step: a step that brought the system clock nearer to network time (its
// own time service setting it) is kept in the offset; one that took it further away is dropped, so the
// system clock's time stands. A resume from suspend looks like a step forward where the monotonic clock
// stops while suspended, and must not leave the clock behind.
function settleClockStep() {
  if (clockStepCorrection === 0) return;
  const corrected = clockOffset + clockStepCorrection;
  clockStepCorrection = 0;
  if (Math.abs(corrected) < Math.abs(clockOffset) && isSaneOffset(corrected)) {
    clockOffset = corrected;
    storageSet(STORAGE_KEYS.clockOffset, String(corrected));
  }
}

/* ======================================================================================================
 * Countdowns
 * ==================================================================================================== */

const AUTO_HOLIDAYS = [
  { name: '元旦', kind: 'solar', month: 1, day: 1 },
  { name: '春节', kind: 'lunar', month: 1, day: 1 },
  { name: '元宵节', kind: 'lunar', month: 1, day: 15 },
  { name: '清明节', kind: 'qingming' },
  { name: '劳动节', kind: 'solar', month: 5, day: 1 },
  { name: '端午节', kind: 'lunar', month: 5, day: 5 },
  { name: '中秋节', kind: 'lunar', month: 8, day: 15 },
  { name: '国庆节', kind: 'solar', month: 10, day: 1 },
  { name: '除夕', kind: 'chuxi' },
];
const COUNTDOWN_LIST_SIZE = 5;
// Characters as the user sees them (a family emoji, a flag, a letter with its accents count one each).
const COUNTDOWN_NAME_MAX = 24;
const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const graphemeSegmenter = typeof Intl.Segmenter === 'function'
  ? new Intl.Segmenter('zh-CN', { granularity: 'grapheme' }) : null;
// What shows as nothing: white space, characters that are never drawn (zero-width spaces and joiners,
// word joiners, direction marks, variation selectors, fillers), controls and the blank braille cell.
const BLANK_NAME = /^[\p{White_Space}\p{Default_Ignorable_Code_Point}\p{Cc}\u2800]*$/u;

// The entries shown, and those stored that cannot be shown (kept as they were, written back behind).
let { shown: countdowns, kept: countdownsKept } = readCountdowns();
let countdownSnapshot = null;

/** A fresh id, none of `taken` (a set of ids in use). */
function newCountdownId(taken) {
  for (;;) {
    const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 6)}`;
    if (!taken.has(id)) return id;
  }
}

// The stored text as the entries it holds. What cannot be read is never lost: an entry that cannot be
// shown (no name, no date) stays stored after the shown ones, and a text that is no list at all (cut
// short, of another form) is kept under a key of its own before the first save replaces it.
function readCountdowns() {
  const text = storageGet(STORAGE_KEYS.countdowns);
  if (text === null || text.trim() === '') return { shown: [], kept: [] };
  let list = parseCountdownText(text);
  if (list === null) {
    keepUnread(STORAGE_KEYS.countdowns);
    console.warn('倒计时数据无法读取', text.length);
    list = salvageCountdownText(text);
  }
  const shown = [];
  const kept = [];
  for (const entry of list) {
    const date = entry !== null && typeof entry === 'object' && typeof entry.date === 'string'
      ? storedCountdownDate(entry.date) : null;
    if (typeof entry?.name === 'string' && !isBlankName(entry.name) && date !== null) {
      // Names stay as stored, however long; a date of single-digit months or days reads in the one form.
      entry.date = date;
      shown.push(entry);
    } else {
      kept.push(entry);
    }
  }
  // Deleting goes by id: an entry without one could never be deleted, and entries that share one would
  // go together. The first holder keeps its id, the others get fresh ones, stored with the next save.
  const taken = new Set();
  for (const entry of shown) {
    if (typeof entry.id !== 'string' || entry.id === '' || taken.has(entry.id)) entry.id = newCountdownId(taken);
    taken.add(entry.id);
  }
  return { shown, kept };
}

/** The stored text's array (a byte-order mark before it is no fault), or null when it holds none. */
function parseCountdownText(text) {
  try {
    const list = JSON.parse(text.replace(/^\uFEFF/, ''));
    return Array.isArray(list) ? list : null;
  } catch {
    return null;
  }
}

// A list cut short (a write that stopped half-way) still holds its whole entries before the cut.
function salvageCountdownText(text) {
  const body = text.replace(/^\uFEFF/, '').trimStart();
  if (!body.startsWith('[')) return [];
  // Each closing brace may end the last whole entry; the latest one that makes a list wins. The tries
  // read a bounded number of characters in all, so a huge damaged text cannot stall the start.
  let budget = 4000000;
  for (let end = body.lastIndexOf('}'); end > 0 && budget > 0; end = body.lastIndexOf('}', end - 1)) {
    budget -= end;
    const list = parseCountdownText(`${body.slice(0, end + 1)}]`);
    if (list !== null) return list;
  }
  return [];
}

/** A stored entry's date in the form yyyy-mm-dd (also from 2027-5-1), or null when it names none. */
function storedCountdownDate(text) {
  const loose = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (!loose) return null;
  // A day that no calendar has (2025-02-30) stays as it is: it is shown in the panel, never in the list.
  return isoText(loose[1], loose[2], loose[3]);
}

/** Writes the entries, with those that cannot be shown after them; false when storage refused. */
function saveCountdowns(list = countdowns) {
  return storageSet(STORAGE_KEYS.countdowns, JSON.stringify([...list, ...countdownsKept]));
}

/** Day number of a yyyy-mm-dd text, or null when it is malformed or names no calendar day. */
function parseIsoDay(text) {
  const match = typeof text === 'string' ? ISO_DAY.exec(text) : null;
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  const probe = new Date(0);
  probe.setUTCFullYear(year, month - 1, day);
  if (probe.getUTCFullYear() !== year || probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null;
  return Math.round(probe.getTime() / DAY_MS);
}

/** yyyy-mm-dd of a year, a month (1 to 12) and a day, as numbers or digit texts. */
function isoText(year, month, day) {
  return `${String(year).padStart(4, '0')}-${pad(month)}-${pad(day)}`;
}

function isoDayText(date) {
  return isoText(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

// Gregorian day of a lunar date (ordinary month), as a local midnight. Counted from the month's first
// day, as the kit does, without building a whole lunar date whose other fields are not wanted here.
function lunarDay(year, month, day) {
  const lunarMonth = LunarMonth.fromYm(year, month);
  if (!lunarMonth || day < 1 || day > lunarMonth.getDayCount()) throw new RangeError(`no lunar day ${year}-${month}-${day}`);
  const solar = Solar.fromJulianDay(lunarMonth.getFirstJulianDay() + day - 1);
  return new Date(solar.getYear(), solar.getMonth() - 1, solar.getDay());
}

// Qingming is the day of its solar term, looked for among 1-15 April (5 April when none of them has
// it). Every April day of a year shares that year's table of terms, so one look at it is enough.
function qingmingDate(year) {
  const first = new Date(year, 3, 1);
  const term = Lunar.fromDate(first).getJieQiTable()['清明'];
  if (term && term.getYear() === first.getFullYear() && term.getMonth() === 4 && term.getDay() <= 15) {
    return new Date(year, 3, term.getDay());
  }
  return new Date(year, 3, 5);
}

/** The holiday's local day in the given year, or null when it cannot be worked out. */
function holidayDate(definition, year) {
  try {
    switch (definition.kind) {
      case 'solar':
        return new Date(year, definition.month - 1, definition.day);
      case 'lunar':
        return lunarDay(year, definition.month, definition.day);
      case 'chuxi': {
        const newYear = lunarDay(year, 1, 1);
        return new Date(newYear.getFullYear(), newYear.getMonth(), newYear.getDate() - 1);
      }
      case 'qingming':
        return qingmingDate(year);
      default:
        return null;
    }
  } catch {
    // Without the calendar kit (or for a date it cannot make) the holiday is left out.
    return null;
  }
}

// Day numbers of one year's holidays, by definition (null where one cannot be worked out). A year's
// are worked out together and kept: the kit keeps the tables of only the year asked last, so going
// holiday by holiday through this year and the next would rebuild them for every holiday.
const holidayDays = (() => {
  const years = new Map();
  return (year) => {
    let days = years.get(year);
    if (!days) {
      days = new Map(AUTO_HOLIDAYS.map((definition) => {
        const date = holidayDate(definition, year);
        return [definition, date ? localDayNumber(date) : null];
      }));
      // The list looks at this year and the next; older years are not asked for again.
      if (years.size >= 4) years.delete(years.keys().next().value);
      years.set(year, days);
    }
    return days;
  };
})();

/** Day number of the holiday's first occurrence on or after today (this year's or next year's), or null. */
function nextHoliday(definition, today) {
  const todayNumber = localDayNumber(today);
  for (const year of [today.getFullYear(), today.getFullYear() + 1]) {
    const day = holidayDays(year).get(definition) ?? null;
    if (day !== null && day >= todayNumber) return day;
  }
  return null;
}

function daysText(days) {
  if (days === 0) return '今天';
  if (days === 1) return '明天';
  return `${days}天`;
}

function renderCountdowns() {
  const now = correctedNow();
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const todayNumber = localDayNumber(now);
  const items = [];
  for (const definition of AUTO_HOLIDAYS) {
    const day = nextHoliday(definition, today);
    if (day !== null) items.push({ name: definition.name, day });
  }
  for (const entry of countdowns) {
    const day = parseIsoDay(entry.date);
    if (day !== null && day >= todayNumber) items.push({ name: entry.name.trim(), day });
  }
  // Stable: holidays before entries of the same day, each group in its own order.
  items.sort((a, b) => a.day - b.day);

  const rows = [];
  if (items.length === 0) {
    rows.push(textElement('li', 'countdown-empty', '暂无倒计时'));
  }
  for (const item of items.slice(0, COUNTDOWN_LIST_SIZE)) {
    const row = document.createElement('li');
    row.className = 'countdown-item';
    row.append(textElement('span', 'countdown-name', item.name),
      textElement('span', 'countdown-days', daysText(item.day - todayNumber)));
    rows.push(row);
  }
  el.countdownList.replaceChildren(...rows);
}

function textElement(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  node.textContent = text;
  return node;
}

function renderCountdownManage() {
  if (countdowns.length === 0) {
    el.countdownManageList.replaceChildren(textElement('div', 'locator-empty', '还没有手动倒计时'));
    return;
  }
  const sorted = countdowns.slice().sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  el.countdownManageList.replaceChildren(...sorted.map((entry) => {
    const row = document.createElement('div');
    row.className = 'countdown-manage-row';
    const remove = textElement('button', 'countdown-del', '删除');
    remove.dataset.id = entry.id;
    row.append(textElement('span', 'countdown-manage-name', entry.name.trim()),
      textElement('span', 'countdown-manage-date', entry.date), remove);
    return row;
  }));
}

function openCountdownPanel() {
  hideMenu();
  hideLocator();
  countdownSnapshot = JSON.parse(JSON.stringify(countdowns));
  el.countdownPanel.hidden = false;
  el.countdownDate.min = isoDayText(correctedNow());
  hideDatePicker();
  showCountdownHint('');
  showNameCount();
  renderCountdownManage();
  el.countdownName.focus();
}

function hideCountdownPanel() {
  hideDatePicker();
  hideOverlay(el.countdownPanel);
}

// What keeps an entry from being added shows under the form in the panel's hint style, until the
// form changes.
function showCountdownHint(text) {
  const row = el.countdownName.parentElement;
  const shown = row.nextElementSibling.classList.contains('countdown-hint') ? row.nextElementSibling : null;
  if (text === '') {
    shown?.remove();
    return;
  }
  // The calendar lies over the hint's place: a hint is never left under it.
  hideDatePicker();
  const hint = shown ?? textElement('div', 'locator-empty countdown-hint', '');
  hint.setAttribute('role', 'status');
  hint.textContent = text;
  if (!shown) row.after(hint);
}

/*
 * The date field. A native date field orders day, month and year after the system's language (month
 * first in English, whatever the page's lang) and shows today's date when empty, so the field is a text
 * field read in year-month-day order, with a calendar of its own.
 */

// yyyy-mm-dd, also with / . or 年月日(号) between the parts, single-digit months and days, or eight digits.
const DATE_FIELD_FORMS = [
  /^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*[日号]?$/,
  /^(\d{4})(\d{2})(\d{2})$/,
];

// What a Chinese input method types in full-width or Chinese-punctuation mode, as the plain
// characters above: full-width digits, dashes and minus signs, slashes, full stops (。) and the
// enumeration comma (、, what "/" gives in Chinese punctuation mode).
const DATE_FIELD_LOOKALIKES = [
  [/[\uFF10-\uFF19]/g, (digit) => String.fromCharCode(digit.charCodeAt(0) - 0xFF10 + 0x30)],
  [/[\u2010-\u2015\u2212\uFE63\uFF0D]/g, '-'],
  [/[\u2215\uFF0F\u3001\uFF64]/g, '/'],
  [/[\u3002\uFF0E\uFF61]/g, '.'],
  [/\uFF1A/g, ':'],
  [/\uFF08/g, '('],
  [/\uFF09/g, ')'],
];

// What a copied date often carries after the day, and says nothing more about it: its weekday in
// brackets, （周五） or (星期五), and the start of the day, 00:00 or 00:00:00 (after a space, ISO's T,
// or straight after 日). Any other time of day is more than a date.
const DATE_FIELD_WEEKDAY = /\s*\(\s*(?:周|星期|礼拜)[一二三四五六日天]\s*\)$/;
const DATE_FIELD_MIDNIGHT = /(?:\s+|T|([日号)])\s*)0?0:00(?::00(?:\.0+)?)?$/;

/** The text without a trailing weekday and a midnight time of day, in either order. */
function dateFieldDay(text) {
  const noWeekday = (value) => value.replace(DATE_FIELD_WEEKDAY, '');
  // The 日 or bracket before the time stays.
  const noMidnight = (value) => value.replace(DATE_FIELD_MIDNIGHT, '$1');
  const weekdayLast = noMidnight(noWeekday(text));
  const timeLast = noWeekday(noMidnight(text));
  return weekdayLast.length <= timeLast.length ? weekdayLast : timeLast;
}

/** The field's text as yyyy-mm-dd when it names a calendar day, else null. */
function readDateField(text) {
  let trimmed = String(text).trim();
  for (const [lookalike, plain] of DATE_FIELD_LOOKALIKES) trimmed = trimmed.replace(lookalike, plain);
  const day = dateFieldDay(trimmed);
  for (const form of DATE_FIELD_FORMS) {
    const match = form.exec(day);
    if (!match) continue;
    const iso = isoText(match[1], match[2], match[3]);
    return parseIsoDay(iso) === null ? null : iso;
  }
  return null;
}

const PICKER_WEEKDAYS = ['一', '二', '三', '四', '五', '六', '日'];
// The last day the field's four-digit years can name: the calendar goes no further.
const PICKER_LAST_DAY = dayNumber(9999, 11, 31);
let pickerMonth = { year: 1970, month: 0 };
// The day that takes the keyboard in the calendar (a day number), or null.
let pickerActive = null;

function datePickerOpen() {
  return !el.datePicker.hidden;
}

// Days are counted on the UTC line (dayNumber), which keeps years below 100 as they are; local dates
// would read year 50 as 1950.
function civilDay(number) {
  const date = new Date(number * DAY_MS);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth(), day: date.getUTCDate() };
}

function isoOfDayNumber(number) {
  const { year, month, day } = civilDay(number);
  return isoText(year, month + 1, day);
}

/** Monday 0 to Sunday 6; day 0 (1970-01-01) was a Thursday. */
function mondayWeekday(number) {
  return (((number + 3) % 7) + 7) % 7;
}

/** The earliest day the calendar offers: today, which moves on at midnight. */
function pickerFloor() {
  return correctedToday();
}

// Today moves on while the panel stays open over midnight (or with a new clock offset): the field's
// lower bound and the calendar's offer move on with it. Called on every tick.
function followFormDay() {
  if (el.countdownPanel.hidden) return;
  const today = isoDayText(correctedNow());
  if (el.countdownDate.min === today) return;
  const before = parseIsoDay(el.countdownDate.min);
  el.countdownDate.min = today;
  if (!datePickerOpen()) return;
  // A month that offered days until now and has none left (at a month's end) gives way to today's; the
  // keyboard's day, once it has passed, to today.
  const floor = pickerFloor();
  const lastShown = dayNumber(pickerMonth.year, pickerMonth.month + 1, 1) - 1;
  if ((before === null || before <= lastShown) && lastShown < floor) {
    const { year, month } = civilDay(floor);
    pickerMonth = { year, month };
  }
  if (pickerActive !== null && pickerActive < floor) pickerActive = floor;
  renderDatePicker();
}

function openDatePicker() {
  const picked = parseIsoDay(readDateField(el.countdownDate.value));
  const { year, month } = civilDay(picked ?? pickerFloor());
  pickerMonth = { year, month };
  pickerActive = null;
  el.datePicker.hidden = false;
  el.countdownDate.setAttribute('aria-expanded', 'true');
  renderDatePicker();
}

function hideDatePicker() {
  // A hidden calendar cannot keep the focus: it goes back to the field the calendar belongs to.
  const hadFocus = el.datePicker.contains(document.activeElement);
  el.datePicker.hidden = true;
  el.countdownDate.setAttribute('aria-expanded', 'false');
  if (hadFocus && !el.countdownPanel.hidden) el.countdownDate.focus();
}

function monthIndex(year, month) {
  return year * 12 + month;
}

function movePickerMonth(step) {
  const floor = civilDay(pickerFloor());
  const shown = monthIndex(pickerMonth.year, pickerMonth.month);
  // Not back past the earliest day's month (unless one before it is shown), not on past 9999年12月.
  const earliest = Math.min(shown, monthIndex(floor.year, floor.month));
  const index = Math.min(Math.max(shown + step, earliest), monthIndex(9999, 11));
  const year = Math.floor(index / 12);
  const month = index - year * 12;
  // The keyboard's day keeps its day of the month where the new month has it.
  if (pickerActive !== null) {
    const { day } = civilDay(pickerActive);
    const length = dayNumber(year, month + 1, 1) - dayNumber(year, month, 1);
    pickerActive = dayNumber(year, month, Math.min(day, length));
  }
  pickerMonth = { year, month };
  renderDatePicker();
}

/** The day the keyboard starts on in the shown month: the picked day, today, or the first one offered. */
function defaultActiveDay(first, last, floor) {
  const picked = parseIsoDay(readDateField(el.countdownDate.value));
  for (const candidate of [picked, floor]) {
    if (candidate !== null && candidate >= Math.max(first, floor) && candidate <= last) return candidate;
  }
  return Math.max(first, floor) <= last ? Math.max(first, floor) : null;
}

function renderDatePicker() {
  const { year, month } = pickerMonth;
  const floor = pickerFloor();
  el.countdownDate.min = isoOfDayNumber(floor);
  const picked = parseIsoDay(readDateField(el.countdownDate.value));
  const first = dayNumber(year, month, 1);
  const last = Math.min(dayNumber(year, month + 1, 1) - 1, PICKER_LAST_DAY);
  if (pickerActive === null || pickerActive < Math.max(first, floor) || pickerActive > last) {
    pickerActive = defaultActiveDay(first, last, floor);
  }
  el.datePickerTitle.textContent = `${year}年${month + 1}月`;
  // No month that lies wholly before the earliest allowed day, none after 9999年12月.
  el.datePickerPrev.disabled = first - 1 < floor;
  el.datePickerNext.disabled = last >= PICKER_LAST_DAY;
  const row = () => {
    const node = document.createElement('div');
    node.className = 'date-picker-row';
    node.setAttribute('role', 'row');
    return node;
  };
  const head = row();
  head.append(...PICKER_WEEKDAYS.map((name) => {
    const cell = textElement('span', 'date-picker-weekday', name);
    cell.setAttribute('role', 'columnheader');
    cell.setAttribute('aria-label', `星期${name}`);
    return cell;
  }));
  const rows = [head];
  const blank = () => {
    const cell = document.createElement('span');
    cell.setAttribute('role', 'gridcell');
    return cell;
  };
  let week = row();
  for (let i = mondayWeekday(first); i > 0; i--) week.append(blank());
  for (let number = first; number <= last; number++) {
    const day = number - first + 1;
    const button = textElement('button', 'date-picker-day', String(day));
    button.setAttribute('role', 'gridcell');
    button.dataset.date = isoOfDayNumber(number);
    button.setAttribute('aria-label', `${year}年${month + 1}月${day}日`);
    button.disabled = number < floor;
    button.tabIndex = number === pickerActive ? 0 : -1;
    button.classList.toggle('today', number === floor);
    if (number === floor) button.setAttribute('aria-current', 'date');
    button.setAttribute('aria-selected', String(number === picked));
    week.append(button);
    if (mondayWeekday(number) === 6 || number === last) {
      while (week.children.length < 7) week.append(blank());
      rows.push(week);
      week = row();
    }
  }
  // A day that had the focus is drawn anew (at midnight, say): the focus goes to the day that takes it.
  const hadFocus = el.datePickerGrid.contains(document.activeElement);
  el.datePickerGrid.replaceChildren(...rows);
  if (hadFocus) el.datePickerGrid.querySelector('.date-picker-day[tabindex="0"]')?.focus();
}

/** Moves the keyboard's day to `number` (kept within the days offered) and focuses it. */
function focusPickerDay(number) {
  const target = Math.min(Math.max(number, pickerFloor()), PICKER_LAST_DAY);
  const { year, month } = civilDay(target);
  pickerActive = target;
  pickerMonth = { year, month };
  renderDatePicker();
  el.datePickerGrid.querySelector('.date-picker-day[tabindex="0"]')?.focus();
}

// The grid's keys, as a date picker's grid takes them: a day, a week, the week's ends, a month (a
// year with Shift) back or on; Enter or Space picks.
function pickerKey(event) {
  if (pickerActive === null || event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
  const day = pickerActive;
  const sameDayIn = (year, month) => {
    const length = dayNumber(year, month + 1, 1) - dayNumber(year, month, 1);
    return dayNumber(year, month, Math.min(civilDay(day).day, length));
  };
  const { year, month } = civilDay(day);
  const step = event.shiftKey ? 12 : 1;
  const moves = {
    ArrowLeft: () => day - 1,
    ArrowRight: () => day + 1,
    ArrowUp: () => day - 7,
    ArrowDown: () => day + 7,
    Home: () => day - mondayWeekday(day),
    End: () => day + 6 - mondayWeekday(day),
    PageUp: () => sameDayIn(year, month - step),
    PageDown: () => (monthIndex(year, month) + step > monthIndex(9999, 11)
      ? PICKER_LAST_DAY : sameDayIn(year, month + step)),
  };
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    if (day >= pickerFloor()) pickDate(isoOfDayNumber(day));
    return;
  }
  if (!Object.hasOwn(moves, event.key)) return;
  event.preventDefault();
  focusPickerDay(moves[event.key]());
}

function pickDate(iso) {
  // The calendar may have been drawn before midnight: a day that has passed since is not taken.
  if (parseIsoDay(iso) < pickerFloor()) return;
  el.countdownDate.value = iso;
  hideDatePicker();
  showCountdownHint('');
  el.countdownDate.focus();
}

function cancelCountdownPanel() {
  if (countdownSnapshot) {
    const opening = JSON.parse(JSON.stringify(countdownSnapshot));
    // The panel stays open while the undo is not stored, with what it still holds.
    if (!saveCountdowns(opening)) {
      showCountdownHint('无法保存，未撤销更改');
      return;
    }
    countdowns = opening;
    renderCountdowns();
  }
  hideCountdownPanel();
}

function graphemes(text) {
  return graphemeSegmenter ? Array.from(graphemeSegmenter.segment(text), (part) => part.segment) : Array.from(text);
}

/** The name's first COUNTDOWN_NAME_MAX characters, each kept whole. */
function cutCountdownName(name) {
  const parts = graphemes(name);
  return parts.length > COUNTDOWN_NAME_MAX ? parts.slice(0, COUNTDOWN_NAME_MAX).join('') : name;
}

function isBlankName(name) {
  return BLANK_NAME.test(name);
}

// The count of the name as it will be stored, shown in the field while it holds text; past the limit
// it says so before 添加 cuts the name.
function showNameCount() {
  const count = graphemes(el.countdownName.value.trim()).length;
  const counter = el.countdownNameCount;
  counter.hidden = el.countdownName.value === '';
  counter.textContent = `${count}/${COUNTDOWN_NAME_MAX}`;
  counter.classList.toggle('over', count > COUNTDOWN_NAME_MAX);
}

/** What keeps the form from being added, as the hint says it, or '' when it can be. */
function countdownFormProblem(name, text, date) {
  const noDate = text.trim() === '';
  if (isBlankName(name)) return noDate ? '请输入名称和日期' : '请输入名称';
  if (noDate) return '请选择日期';
  if (date === null) return '日期无效，请按 年-月-日 填写';
  // Today is the card's, like the calendar's own lower bound.
  if (parseIsoDay(date) < correctedToday()) return '日期不能早于今天';
  return '';
}

// A press that repeats the one before it: the later clicks of a double-click, a held Enter.
function isRepeatPress(event) {
  return event instanceof MouseEvent ? event.detail > 1 : event instanceof KeyboardEvent && event.repeat;
}

function addCountdown(event) {
  const name = el.countdownName.value.trim();
  // The repeat of a press whose add emptied the form belongs to that add: nothing is missing.
  if (isRepeatPress(event) && name === '' && el.countdownDate.value.trim() === '') {
    el.countdownName.focus();
    return;
  }
  const date = readDateField(el.countdownDate.value);
  const problem = countdownFormProblem(name, el.countdownDate.value, date);
  showCountdownHint(problem);
  if (problem !== '') return;
  hideDatePicker();
  const id = newCountdownId(new Set(countdowns.map((entry) => entry.id)));
  const added = [...countdowns, { id, name: cutCountdownName(name), date }];
  // Shown as added only once it is stored: otherwise it would be gone after a restart.
  if (!saveCountdowns(added)) {
    showCountdownHint('无法保存，未添加');
    return;
  }
  countdowns = added;
  el.countdownName.value = '';
  el.countdownDate.value = '';
  showNameCount();
  renderCountdownManage();
  renderCountdowns();
  el.countdownName.focus();
}

function removeCountdown(id) {
  const left = countdowns.filter((entry) => entry.id !== id);
  if (!saveCountdowns(left)) {
    showCountdownHint('无法保存，未删除');
    return;
  }
  countdowns = left;
  renderCountdownManage();
  renderCountdowns();
}

function bindCountdownEvents() {
  el.countdownAdd.addEventListener('click', addCountdown);
  const onEnter = (event) => {
    if (event.key === 'Enter') addCountdown(event);
  };
  el.countdownName.addEventListener('keydown', onEnter);
  el.countdownDate.addEventListener('keydown', onEnter);
  bindDateFieldEvents();
  el.countdownClose.addEventListener('click', hideCountdownPanel);
  el.countdownCancel.addEventListener('click', cancelCountdownPanel);
  el.countdownManageList.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.countdown-del') : null;
    if (!button) return;
    const index = [...el.countdownManageList.querySelectorAll('.countdown-del')].indexOf(button);
    removeCountdown(button.dataset.id);
    // The focus that went with the row goes on to the next row's 删除 (the last one's when the last row
    // went), or to the name field when no row is left.
    if (button.isConnected || el.countdownPanel.hidden || el.countdownPanel.contains(document.activeElement)) return;
    const rest = el.countdownManageList.querySelectorAll('.countdown-del');
    (rest.length > 0 ? rest[Math.min(index, rest.length - 1)] : el.countdownName).focus();
  });
}

function bindDateFieldEvents() {
  el.countdownDate.addEventListener('click', () => {
    if (!datePickerOpen()) openDatePicker();
  });
  el.countdownDate.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' || event.isComposing) return;
    event.preventDefault();
    // The first ArrowDown opens the calendar, the next one takes the keyboard into its days.
    if (!datePickerOpen()) {
      openDatePicker();
      return;
    }
    focusPickerDay(pickerActive ?? pickerFloor());
  });
  const clearHint = () => showCountdownHint('');
  // While an input method composes, the field holds the keys typed (pinyin), not the name: the count
  // waits for what it commits.
  el.countdownName.addEventListener('input', (event) => {
    clearHint();
    if (!event.isComposing) showNameCount();
  });
  el.countdownName.addEventListener('compositionend', showNameCount);
  el.countdownDate.addEventListener('input', () => {
    clearHint();
    if (!datePickerOpen()) return;
    // The mark always shows the day the field holds now, or none while it holds no day.
    const typed = parseIsoDay(readDateField(el.countdownDate.value));
    if (typed !== null) {
      const { year, month } = civilDay(typed);
      pickerMonth = { year, month };
      pickerActive = null;
    }
    renderDatePicker();
  });
  // Once typed, the date reads in the one form the calendar and the list show.
  el.countdownDate.addEventListener('change', () => {
    const typed = readDateField(el.countdownDate.value);
    if (typed !== null) el.countdownDate.value = typed;
  });
  el.datePickerPrev.addEventListener('click', () => movePickerMonth(-1));
  el.datePickerNext.addEventListener('click', () => movePickerMonth(1));
  el.datePickerGrid.addEventListener('click', (event) => {
    const day = event.target instanceof Element ? event.target.closest('.date-picker-day') : null;
    if (day && !day.disabled) pickDate(day.dataset.date);
  });
  el.datePickerGrid.addEventListener('keydown', pickerKey);
  // The calendar belongs to the field: a press or the focus anywhere else in the panel closes it.
  const outside = (target) => !(target instanceof Node) ||
    !(el.datePicker.contains(target) || el.countdownDate.contains(target));
  el.countdownPanel.addEventListener('pointerdown', (event) => {
    if (datePickerOpen() && outside(event.target)) hideDatePicker();
  });
  el.countdownPanel.addEventListener('focusin', (event) => {
    if (datePickerOpen() && outside(event.target)) hideDatePicker();
  });
}

/* ======================================================================================================
 * Weather, air quality and the city panel
 * Start-up, the menu and Escape reach this section only through refreshWeather, openLocator,
 * hideLocator and bindWeatherEvents.
 * ==================================================================================================== */

const LOCATION_TTL = 21600000;
const WEATHER_INTERVAL = 600000;
const WEATHER_RETRY = 120000;
const FORECAST_TIMEOUT = 12000;
const AIR_TIMEOUT = 20000;
const CITY_SEARCH_TIMEOUT = 9000;
const CITY_SEARCH_DELAY = 350;
// The search asks for six; a service that sends more gets no more rows than were asked for.
const CITY_RESULT_LIMIT = 6;
const PLACEHOLDER_CITY = '当前位置';

// The origins must stay those of the connect-src list in the host's content security policy.
const WEATHER_SERVICES = {
  forecast: 'https://api.open-meteo.com/v1/forecast',
  air: 'https://air-quality-api.open-meteo.com/v1/air-quality',
  geocoding: 'https://geocoding-api.open-meteo.com/v1/search',
};

// WMO weather interpretation codes.
const WEATHER_TEXT = Object.freeze({
  0: '晴', 1: '晴间多云', 2: '多云', 3: '阴', 45: '雾', 48: '雾凇',
  51: '毛毛雨', 53: '毛毛雨', 55: '毛毛雨', 56: '冻雨', 57: '冻雨',
  61: '小雨', 63: '中雨', 65: '大雨', 66: '冻雨', 67: '冻雨',
  71: '小雪', 73: '中雪', 75: '大雪', 77: '雪粒',
  80: '阵雨', 81: '阵雨', 82: '强阵雨', 85: '阵雪', 86: '阵雪',
  95: '雷阵雨', 96: '雷暴冰雹', 99: '雷暴冰雹',
});

// US AQI bands, tested from the top on the unrounded value: [above, level text, class].
const AQI_LEVELS = [
  [300, '严重', 'aqi-severe'],
  [200, '重度', 'aqi-heavy'],
  [150, '中度', 'aqi-mid'],
  [100, '轻度', 'aqi-light'],
  [50, '良', 'aqi-fair'],
  [-Infinity, '优', 'aqi-good'],
];

let refreshing = false;
let refreshAgain = false;
let weatherTimer = null;
let citySearchTimer = null;
let citySearchToken = 0;
// Numbers the refreshes: a refresh whose number is no longer the latest was overtaken by a change of
// place, and whatever it still waits for (a host lookup, a forecast) is dropped when it comes.
let refreshRun = 0;

/** A measured value counts only as a finite JSON number. */
function isMeasured(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// Service answers are read defensively: a field of anything but a plain object is absent.
function field(object, name) {
  return typeof object === 'object' && object !== null && !Array.isArray(object) ? object[name] : undefined;
}

function firstOf(list) {
  return Array.isArray(list) ? list[0] : undefined;
}

/** Nearest integer, halves towards +∞, and never "-0". */
function roundText(value) {
  const rounded = Math.round(value);
  return String(rounded === 0 ? 0 : rounded);
}

function dailyRange(min, max, unit) {
  if (!isMeasured(min) || !isMeasured(max)) return '';
  return `(${roundText(min)}${unit}~${roundText(max)}${unit})`;
}

function weatherText(code) {
  return isMeasured(code) && Object.hasOwn(WEATHER_TEXT, code) ? WEATHER_TEXT[code] : '未知';
}

function setAqi(value, min, max) {
  el.weatherAqi.textContent = '--';
  el.aqiLevel.textContent = '';
  el.aqiLevel.className = 'aqi-level';
  el.weatherAqiRange.textContent = dailyRange(min, max, '');
  if (!isMeasured(value)) return;
  const [, level, className] = AQI_LEVELS.find(([above]) => value > above);
  el.weatherAqi.textContent = roundText(value);
  el.aqiLevel.textContent = level;
  el.aqiLevel.classList.add(className);
}

/** GET a JSON document; the time limit covers the whole exchange, body included. */
async function getJson(url, timeout = FORECAST_TIMEOUT) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new Error(`超时 ${timeout} ms`)), timeout);
  try {
    const response = await fetch(url, { signal: controller.signal, credentials: 'omit' });
    if (response.status < 200 || response.status > 299) throw new Error(`HTTP ${response.status}`);
    return await response.json();
  } finally {
    clearTimeout(timer);
  }
}

function forecastUrl(location) {
  return `${WEATHER_SERVICES.forecast}?latitude=${location.latitude}&longitude=${location.longitude}` +
    '&current=temperature_2m,relative_humidity_2m,weather_code' +
    '&daily=temperature_2m_max,temperature_2m_min,relative_humidity_2m_max,relative_humidity_2m_min' +
    '&forecast_days=1&timezone=auto';
}

function airUrl(location) {
  return `${WEATHER_SERVICES.air}?latitude=${location.latitude}` +
    `&longitude=${location.longitude}&current=us_aqi&hourly=us_aqi&forecast_days=1&timezone=auto`;
}

function citySearchUrl(text) {
  return `${WEATHER_SERVICES.geocoding}?name=${encodeURIComponent(text)}&count=6&language=zh&format=json`;
}

function clearWeatherValues() {
  el.weatherTemp.textContent = '--°';
  el.weatherHumidity.textContent = '--%';
  el.weatherTempRange.textContent = '';
  el.weatherHumidityRange.textContent = '';
}

/**
 * Fills the weather and humidity chips; true when the forecast was usable. Never fails. An answer
 * that comes when `isCurrent()` no longer holds (the place has changed meanwhile) is dropped.
 */
async function updateWeather(location, isCurrent = () => true) {
  try {
    const data = await getJson(forecastUrl(location), FORECAST_TIMEOUT);
    if (!isCurrent()) return false;
    const current = field(data, 'current');
    const temperature = field(current, 'temperature_2m');
    const humidity = field(current, 'relative_humidity_2m');
    if (!isMeasured(temperature) || !isMeasured(humidity)) throw new Error('天气数据异常');
    const daily = field(data, 'daily');
    el.weatherLabel.textContent = `${location.city} ${weatherText(field(current, 'weather_code'))}`;
    el.weatherTemp.textContent = `${roundText(temperature)}°`;
    el.weatherHumidity.textContent = `${roundText(humidity)}%`;
    el.weatherTempRange.textContent = dailyRange(
      firstOf(field(daily, 'temperature_2m_min')), firstOf(field(daily, 'temperature_2m_max')), '°');
    el.weatherHumidityRange.textContent = dailyRange(
      firstOf(field(daily, 'relative_humidity_2m_min')), firstOf(field(daily, 'relative_humidity_2m_max')), '%');
    return true;
  } catch (error) {
    if (!isCurrent()) return false;
    console.error('天气获取失败', error);
    el.weatherLabel.textContent = `${location.city} 天气获取失败`;
    clearWeatherValues();
    return false;
  }
}

/** Fills the air-quality chip. Never fails; a late answer is dropped as in updateWeather. */
async function updateAir(location, isCurrent = () => true) {
  try {
    const data = await getJson(airUrl(location), AIR_TIMEOUT);
    if (!isCurrent()) return;
    const hourly = field(field(data, 'hourly'), 'us_aqi');
    if (!Array.isArray(hourly)) throw new Error('空气质量数据异常');
    // A loop, not Math.min(...): a long array would overflow the argument list.
    let min;
    let max;
    for (const value of hourly) {
      if (!isMeasured(value)) continue;
      if (min === undefined || value < min) min = value;
      if (max === undefined || value > max) max = value;
    }
    setAqi(field(field(data, 'current'), 'us_aqi'), min, max);
  } catch (error) {
    if (!isCurrent()) return;
    console.error('空气质量获取失败', error);
    setAqi();
  }
}

/** Two finite numbers; their range is the weather services' to judge. */
function isCoordinatePair(latitude, longitude) {
  return isMeasured(latitude) && isMeasured(longitude);
}

/** A record that names a place: a city to show and coordinates. */
function isPlace(record) {
  const city = field(record, 'city');
  return typeof city === 'string' && city.trim() !== '' &&
    isCoordinatePair(field(record, 'latitude'), field(record, 'longitude'));
}

/**
 * The stored location if it is still good: a hand-chosen one always, a located one for LOCATION_TTL.
 * A record that names no place counts as none and is replaced by the next location found.
 */
function readLocation() {
  const text = storageGet(STORAGE_KEYS.location);
  if (text === null) return null;
  let record;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlace(record)) return null;
  if (record.manual) return record;
  // A time stamp ahead of the clock (the clock was set back) says nothing about the record's age.
  const age = isMeasured(record.ts) ? Date.now() - record.ts : NaN;
  return age >= 0 && age < LOCATION_TTL ? record : null;
}

/** Stores the place; false when storage refused. */
function storeLocation(record) {
  return storageSet(STORAGE_KEYS.location, JSON.stringify(record));
}

/** One host lookup; the answer counts only with two finite coordinates. */
async function askHost(command, warning) {
  if (!hasBridge()) return null;
  let answer;
  try {
    answer = await invoke(command);
  } catch (error) {
    console.warn(warning, error);
    return null;
  }
  const latitude = field(answer, 'latitude');
  const longitude = field(answer, 'longitude');
  return isCoordinatePair(latitude, longitude) ? { answer, latitude, longitude } : null;
}

// Each lookup gives a location record or null; locate stores the one it keeps.
async function locateDirect() {
  const found = await askHost('locate_direct', '直连定位不可用');
  if (!found) return null;
  const city = field(found.answer, 'city');
  return {
    city: typeof city === 'string' && city.trim() !== '' ? city : PLACEHOLDER_CITY,
    latitude: found.latitude,
    longitude: found.longitude,
    ts: Date.now(),
    direct: true,
  };
}

async function locateSystem() {
  const found = await askHost('locate_system', '系统定位不可用');
  if (!found) return null;
  return {
    city: PLACEHOLDER_CITY, latitude: found.latitude, longitude: found.longitude, ts: Date.now(), system: true,
  };
}

/**
 * Finds and stores a location through the host; null when `current()` stopped holding meanwhile (a
 * city was chosen by hand): the lookups can take half a minute, and their late answer is dropped.
 * The IP lookup comes first: one answer gives a Chinese city name and coordinates.
 */
async function locate(current = () => true) {
  const overtaken = () => !current();
  let location = await locateDirect();
  if (!location && !overtaken()) location = await locateSystem();
  if (overtaken()) return null;
  if (!location) throw new Error('定位失败');
  storeLocation(location);
  return location;
}

async function refreshWeather() {
  if (refreshing) {
    refreshAgain = true;
    return;
  }
  refreshing = true;
  const run = ++refreshRun;
  const current = () => run === refreshRun;
  let ok = false;
  try {
    let location = readLocation();
    if (!location) {
      el.weatherLabel.textContent = '定位中…';
      try {
        location = await locate(current);
      } catch (error) {
        if (!current()) return;
        console.error('定位失败', error);
        el.weatherLabel.textContent = '定位失败';
        clearWeatherValues();
        setAqi();
        return;
      }
      // Overtaken: the refresh for the new place is already under way.
      if (!location) return;
    }
    el.weatherLabel.textContent = `${location.city} 更新中`;
    // Success is the forecast's own answer, not a guess from the label, whose city name is outside text.
    [ok] = await Promise.all([updateWeather(location, current), updateAir(location, current)]);
  } finally {
    // An overtaken refresh leaves the cycle to the one that overtook it.
    if (current()) finishRefresh(ok);
  }
}

function finishRefresh(ok) {
  refreshing = false;
  if (refreshAgain) {
    refreshAgain = false;
    refreshWeather();
  } else {
    scheduleWeatherRefresh(ok ? WEATHER_INTERVAL : WEATHER_RETRY);
  }
}

/**
 * The place has changed (a city chosen, 恢复自动定位): its refresh starts at once, whatever a running
 * refresh still waits for, and takes the place of that one and of any refresh asked for meanwhile.
 */
function refreshForNewPlace() {
  refreshRun += 1;
  refreshing = false;
  refreshAgain = false;
  clearTimeout(weatherTimer);
  refreshWeather();
}

/** At most one pending refresh; each refresh starts its period afresh from its end. */
function scheduleWeatherRefresh(delay) {
  clearTimeout(weatherTimer);
  weatherTimer = setTimeout(refreshWeather, delay);
}

function showLocatorHint(text) {
  const hint = document.createElement('div');
  hint.className = 'locator-empty';
  hint.textContent = text;
  el.locatorResults.replaceChildren(hint);
}

// In place of the area's hint, above the results, which stay to be picked again.
function showLocatorSaveFailure(text) {
  for (const shown of el.locatorResults.querySelectorAll('.locator-empty')) shown.remove();
  const hint = textElement('div', 'locator-empty', text);
  hint.setAttribute('role', 'status');
  el.locatorResults.prepend(hint);
}

function openLocator() {
  hideMenu();
  hideCountdownPanel();
  el.locator.hidden = false;
  el.cityInput.value = '';
  showLocatorHint('输入城市名搜索');
  el.cityInput.focus();
}

function cancelDelayedCitySearch() {
  clearTimeout(citySearchTimer);
  citySearchTimer = null;
}

function hideLocator() {
  if (el.locator.hidden) return;
  hideOverlay(el.locator);
  cancelDelayedCitySearch();
  // An answer still on its way belongs to a closed panel.
  citySearchToken += 1;
}

async function searchCity(query) {
  const text = String(query).trim();
  // Every search takes a token, an empty one too, so that an older answer cannot land on a cleared field.
  const token = ++citySearchToken;
  if (text === '') {
    showLocatorHint('输入城市名搜索');
    return;
  }
  showLocatorHint('搜索中…');
  try {
    const data = await getJson(citySearchUrl(text), CITY_SEARCH_TIMEOUT);
    if (token !== citySearchToken || el.locator.hidden) return;
    const results = field(data, 'results') ?? [];
    if (!Array.isArray(results)) throw new Error('城市数据异常');
    renderCityResults(results);
  } catch (error) {
    console.error('城市搜索失败', error);
    if (token !== citySearchToken) return;
    showLocatorHint('搜索失败，请稍后重试');
  }
}

function textOrEmpty(value) {
  return typeof value === 'string' ? value : '';
}

function renderCityResults(results) {
  const buttons = [];
  for (const result of results) {
    if (buttons.length === CITY_RESULT_LIMIT) break;
    const name = field(result, 'name');
    // A result without a name cannot be shown or stored as a city.
    if (typeof name !== 'string' || name === '') continue;
    const latitude = field(result, 'latitude');
    const longitude = field(result, 'longitude');
    const button = document.createElement('button');
    button.className = 'locator-result';
    button.dataset.city = name;
    button.dataset.lat = isMeasured(latitude) ? String(latitude) : '';
    button.dataset.lon = isMeasured(longitude) ? String(longitude) : '';
    const label = document.createElement('span');
    label.textContent = name;
    const region = document.createElement('small');
    region.textContent = [textOrEmpty(field(result, 'admin1')), textOrEmpty(field(result, 'country'))]
      .filter((part) => part !== '').join(' ');
    button.append(label, region);
    buttons.push(button);
  }
  if (buttons.length === 0) showLocatorHint('未找到匹配的城市');
  else el.locatorResults.replaceChildren(...buttons);
}

// Number('') is 0, so an empty attribute must not pass for the equator.
function coordinateFromText(text) {
  return typeof text === 'string' && text.trim() !== '' ? Number(text) : NaN;
}

function selectCity(city, latitude, longitude) {
  // The weather reads the place from storage: a choice that is not stored would not take.
  if (!storeLocation({ city, latitude, longitude, manual: true, ts: Date.now() })) {
    showLocatorSaveFailure('无法保存，城市未更改');
    return;
  }
  hideLocator();
  refreshForNewPlace();
}

function locateAutomatically() {
  if (!storageRemove(STORAGE_KEYS.location)) {
    showLocatorSaveFailure('无法保存，未恢复自动定位');
    return;
  }
  hideLocator();
  refreshForNewPlace();
}

function bindWeatherEvents() {
  el.weatherChip.addEventListener('click', openLocator);
  el.locateCancel.addEventListener('click', hideLocator);
  el.locateAuto.addEventListener('click', locateAutomatically);
  el.cityInput.addEventListener('input', () => {
    cancelDelayedCitySearch();
    citySearchTimer = setTimeout(() => {
      citySearchTimer = null;
      searchCity(el.cityInput.value);
    }, CITY_SEARCH_DELAY);
  });
  el.cityInput.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    cancelDelayedCitySearch();
    searchCity(el.cityInput.value);
  });
  el.locatorResults.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.locator-result') : null;
    if (!button || !el.locatorResults.contains(button)) return;
    const latitude = coordinateFromText(button.dataset.lat);
    const longitude = coordinateFromText(button.dataset.lon);
    if (!isCoordinatePair(latitude, longitude)) return;
    selectCity(button.dataset.city, latitude, longitude);
  });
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
  // A hidden menu keeps its scroll position; every opening starts at the first item.
  el.menu.scrollTop = 0;
  updateMenuCue();
  // The keyboard starts on the first item, however the menu was opened.
  menuItems()[0].focus({ preventScroll: true });
}

function menuItems() {
  return [...el.menu.querySelectorAll('.menu-item')];
}

// Not all items fit the card's height: a cue at the bottom edge shows while more of them lie below.
function updateMenuCue() {
  const menu = el.menu;
  menu.classList.toggle('more-below', menu.scrollTop + menu.clientHeight < menu.scrollHeight - 1);
}

function hideMenu() {
  hideOverlay(el.menu);
}

function startDrag(event) {
  if (event.button !== 0 || prefs.lockPosition || !hasBridge()) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target && target.closest('.menu, .chip-action, .locator')) return;
  invoke('start_drag').catch((error) => console.error('拖动失败', error));
}

const SAVE_NOTICE_TIME = 6000;
let saveNoticeTimer = null;

/** Says for a while that a change could not be saved (and so was not made). */
function showSaveNotice(text) {
  clearTimeout(saveNoticeTimer);
  el.saveNotice.textContent = text;
  el.saveNotice.hidden = false;
  saveNoticeTimer = setTimeout(() => {
    el.saveNotice.hidden = true;
  }, SAVE_NOTICE_TIME);
}

// A preference changes only once it is stored: one that would be gone after a restart is not shown
// as changed.
function changePref(name, value, label) {
  const key = STORAGE_KEYS[name];
  const stored = typeof value === 'boolean' ? writeBool(key, value) : storageSet(key, value);
  if (!stored) {
    showSaveNotice(`无法保存，${label}未更改`);
    return false;
  }
  prefs[name] = value;
  applyPrefs();
  return true;
}

function togglePref(name, label) {
  return changePref(name, !prefs[name], label);
}

function toggleAlwaysOnTop() {
  if (togglePref('alwaysOnTop', '始终置顶')) applyAlwaysOnTop();
}

function toggleSeconds() {
  togglePref('showSeconds', '显示秒数');
}

function toggleLock() {
  togglePref('lockPosition', '锁定位置');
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
  // The focus leaves the menu item that opened the panel, now hidden, for the face in force.
  el.fontOptions.querySelector('.font-option[aria-checked="true"]')?.focus();
}

function setClockFont(font) {
  if (!CLOCK_FONTS.includes(font) || font === prefs.clockFont) return;
  changePref('clockFont', font, '时间字体');
}

function hideFontPanel() {
  hideOverlay(el.fontPanel);
}

function cancelFontPanel() {
  // The panel stays open on the face in force while the undo is not stored.
  if (prefs.clockFont !== fontSnapshot && !changePref('clockFont', fontSnapshot, '时间字体')) return;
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
    // Dropped for the weather to locate afresh, yet kept aside: it may have been a city chosen by hand.
    keepUnread(STORAGE_KEYS.location);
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

// A quick second click counts, on whatever control it lands, unless the click before it changed what
// lay under the pointer: closed, opened something over or moved the control it was on (a menu item
// that opened a panel, a calendar day that closed the calendar, 取消 whose panel went and uncovered the
// card, a 删除 whose row went). Then the engine's next click of the sequence (`detail` above 1) would
// land on what the first one left there, so every event of that press is stopped: it neither moves the
// focus, nor clicks, nor reaches the card as a drag. Quick clicks on ›, › then ‹, or the two font
// options all count.
const CLICK_CONTROLS = 'button, input, .chip-action';
// The events of one press after its pointerdown and mousedown, as far as the page or the engine acts
// on them.
const PRESS_EVENTS = ['pointerup', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu'];

function controlAt(target) {
  return target instanceof Element ? target.closest(CLICK_CONTROLS) ?? target : null;
}

function boxText(element) {
  const box = element.getBoundingClientRect();
  return `${box.x},${box.y},${box.width},${box.height}`;
}

/** What lies under a press: its control (or element), where that stands, and the press's point. */
function pressSpot(event) {
  const control = controlAt(event.target);
  return control && { control, box: boxText(control), x: event.clientX, y: event.clientY };
}

/** Whether the control under an earlier press has gone, moved, or has something else over it now. */
function spotChanged(spot) {
  if (!spot) return false;
  if (!spot.control.isConnected || boxText(spot.control) !== spot.box) return true;
  return controlAt(document.elementFromPoint(spot.x, spot.y)) !== spot.control;
}

function ignoreRepeatsOnChangedSpots() {
  let last = null; // the spot of the last press that counted
  let press = null; // the press under way, from its pointerdown to its mousedown
  let dropping = false; // the press under way is dropped
  let replaying = false;
  const stop = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  window.addEventListener('pointerdown', (event) => {
    if (replaying) return;
    dropping = false;
    const changed = spotChanged(last);
    press = { spot: pressSpot(event), changed, held: null };
    // A mouse's pointerdown carries no click count; the mousedown that follows it for the same press
    // does. Where the spot has changed, the page's own pointerdown handlers wait for it (not cancelled:
    // that would suppress the mouse events).
    if (changed && event.pointerType === 'mouse') {
      press.held = { event, target: event.target };
      event.stopImmediatePropagation();
    }
  }, true);
  window.addEventListener('mousedown', (event) => {
    const current = press ?? { spot: pressSpot(event), changed: spotChanged(last), held: null };
    press = null;
    if (current.changed && event.detail > 1) {
      dropping = true;
      stop(event);
      return;
    }
    last = current.spot;
    if (current.held) {
      replaying = true;
      try {
        current.held.target.dispatchEvent(new PointerEvent('pointerdown', current.held.event));
      } finally {
        replaying = false;
      }
    }
  }, true);
  for (const type of PRESS_EVENTS) {
    window.addEventListener(type, (event) => {
      // A click from the keyboard (detail 0) is never part of a dropped press.
      if (dropping && (event.detail > 0 || !(type === 'click' || type === 'dblclick'))) stop(event);
    }, true);
  }
  window.addEventListener('keydown', () => { dropping = false; }, true);
}

// The same for a held Enter or Space: its repeats press only the control the key went down on, not
// the one the press moved the focus to (a calendar day's pick leaves it in the date field, whose Enter
// adds). The arrows' repeats keep moving through the calendar's days.
function ignoreStrayRepeatKeys() {
  let pressedOn = null;
  window.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    if (!event.repeat) {
      pressedOn = event.target;
    } else if (event.target !== pressedOn) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);
}

// An input method uses keys while it composes (Enter commits, Escape drops the composition); none of
// them is meant for the page. Caught before every handler of the page, also those added later.
function isComposingKey(event) {
  return event.isComposing || event.keyCode === 229;
}

function ignoreComposingKeys() {
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (event) => {
      if (isComposingKey(event)) event.stopImmediatePropagation();
    }, true);
  }
}

/*
 * The keyboard reaches what the mouse does. The menu and the panels are overlays: the one that takes
 * the focus remembers where it came from, and gives it back there when it closes with the focus inside
 * (Escape, Tab out of the menu, 完成, 取消).
 */
const OVERLAYS = '.menu, .locator';
// Where the focus was before it went into the menu or a panel; null for none (the page itself).
let focusOrigin = null;

function overlayOf(node) {
  return node instanceof Element ? node.closest(OVERLAYS) : null;
}

function trackFocusOrigin() {
  document.addEventListener('focusin', (event) => {
    if (overlayOf(event.target) && !overlayOf(event.relatedTarget)) {
      focusOrigin = event.relatedTarget instanceof Element ? event.relatedTarget : null;
    }
  });
}

function isShown(element) {
  return element.isConnected && element.getClientRects().length > 0;
}

// While a panel lies over the card, what it covers takes neither the focus nor the pointer: Tab and
// Shift+Tab stay off the weather chip under it.
function coverCard() {
  el.widget.querySelector('.panel-main').inert = anyPanelOpen();
}

/** Hides a menu or panel; the focus it held goes back to where it came from, or to the page. */
function hideOverlay(overlay) {
  const hadFocus = overlay.contains(document.activeElement);
  overlay.hidden = true;
  coverCard();
  if (!hadFocus) return;
  if (focusOrigin && isShown(focusOrigin)) focusOrigin.focus({ preventScroll: true });
  else document.activeElement.blur();
}

// Shift+F10 and the context-menu key open the menu as a right click does.
function isMenuKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}

// The arrows move through the items and wrap, Home and End go to the ends; Tab leaves the menu and
// closes it. Enter and Space choose, as on any button.
function menuKey(event) {
  const items = menuItems();
  const at = items.indexOf(document.activeElement);
  const moves = {
    ArrowDown: at + 1,
    ArrowUp: at < 0 ? items.length - 1 : at - 1,
    Home: 0,
    End: items.length - 1,
  };
  if (Object.hasOwn(moves, event.key)) {
    event.preventDefault();
    items[(moves[event.key] + items.length) % items.length].focus();
  } else if (event.key === 'Tab') {
    event.preventDefault();
    hideMenu();
  }
}

function bindKeyboard() {
  trackFocusOrigin();
  const covers = new MutationObserver(coverCard);
  for (const panel of [el.countdownPanel, el.fontPanel, el.locator]) {
    covers.observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  }
  document.addEventListener('keydown', (event) => {
    if (!isMenuKey(event)) return;
    // Also keeps the engine from opening a context menu of its own.
    event.preventDefault();
    if (!el.menu.hidden) menuItems()[0].focus();
    else if (!anyPanelOpen()) showMenu();
  });
  el.menu.addEventListener('keydown', menuKey);
  // The weather chip is a button to the keyboard too.
  el.weatherChip.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    openLocator();
  });
}

function bindEvents() {
  ignoreRepeatsOnChangedSpots();
  ignoreStrayRepeatKeys();
  ignoreComposingKeys();
  bindKeyboard();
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
    // Like a native picker, the date field's calendar takes the first Escape for itself.
    if (datePickerOpen()) {
      hideDatePicker();
      return;
    }
    hideMenu();
    hideLocator();
    hideCountdownPanel();
    hideFontPanel();
  });
  window.addEventListener('blur', hideMenu);
  el.menu.addEventListener('scroll', updateMenuCue);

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
  // The first tick is a day change: it fills the date, the lunar line and the countdowns.
  renderClock();
  syncClock();
  applyAlwaysOnTop();
  refreshWeather();
  setInterval(syncClock, CLOCK_RESYNC_INTERVAL);
}

startUp();
