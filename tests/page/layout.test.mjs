// The static document and the geometry its style sheet promises (page script not loaded).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, WEATHER_AT_REST } from './harness.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

async function staticPage() {
  const h = await session.newPage({ noScript: true, time: null, bridge: 'none' });
  await h.page.evaluate(() => Promise.all([
    document.fonts.load('700 56px "DSEG7"'),
    document.fonts.load('500 76px "JetBrains Mono"'),
  ]));
  return h;
}

// depth below body, tag#id.classes, attributes, own text (the element's direct text nodes, trimmed)
const TREE = [
  [1, 'main#widget.widget', { 'aria-label': '桌面时钟' }, ''],
  // The page's one heading, for assistive technology only.
  [2, 'h1.visually-hidden', {}, 'Zentick 桌面时钟'],
  [2, 'div.panel-main', {}, ''],
  [3, 'div.top-row', {}, ''],
  [4, 'div.clock', {}, ''],
  [5, 'div#time.time', {}, ''],
  [6, 'div.time-card', {}, ''],
  [7, 'span.time-card-ghost', { 'aria-hidden': 'true' }, '88'],
  [7, 'span#clock-hour.time-card-value', {}, '--'],
  [6, 'div.time-colon', { 'aria-hidden': 'true' }, ''],
  [7, 'span', {}, ''],
  [7, 'span', {}, ''],
  [6, 'div.time-card', {}, ''],
  [7, 'span.time-card-ghost', { 'aria-hidden': 'true' }, '88'],
  [7, 'span#clock-minute.time-card-value', {}, '--'],
  [6, 'div.time-colon', { 'aria-hidden': 'true' }, ''],
  [7, 'span', {}, ''],
  [7, 'span', {}, ''],
  [6, 'div#clock-seconds-card.time-card.time-card-seconds', {}, ''],
  [7, 'span.time-card-ghost', { 'aria-hidden': 'true' }, '88'],
  [7, 'span#clock-seconds.time-card-value', {}, '--'],
  [5, 'div#date.date', {}, '正在同步时间\u2026'],
  [5, 'div#lunar.lunar', {}, ''],
  [6, 'span#lunar-date', {}, '农历加载中'],
  [6, 'span#lunar-tag.lunar-tag', {}, ''],
  [4, 'aside.countdowns', {}, ''],
  [5, 'ul#countdown-list.countdown-list', {}, ''],
  [3, 'div.conditions', {}, ''],
  [4, 'div#weather-chip.chip.chip-action', { title: '点击设置城市', role: 'button', tabindex: '0' }, ''],
  [5, 'span#weather-label.chip-label.ellipsis', {}, '定位中\u2026'],
  [5, 'span.chip-line', {}, ''],
  [6, 'span#weather-temp.chip-value', {}, '--\u00b0'],
  [6, 'span#weather-temp-range.chip-range', {}, ''],
  [4, 'div.chip', {}, ''],
  [5, 'span.chip-label', {}, '湿度'],
  [5, 'span.chip-line', {}, ''],
  [6, 'span#weather-humidity.chip-value', {}, '--%'],
  [6, 'span#weather-humidity-range.chip-range', {}, ''],
  [4, 'div.chip', {}, ''],
  [5, 'span.chip-label.ellipsis', {}, '空气质量'],
  [6, 'span#aqi-level.aqi-level', {}, ''],
  [5, 'span.chip-line', {}, ''],
  [6, 'span#weather-aqi.chip-value', {}, '--'],
  [6, 'span#weather-aqi-range.chip-range', {}, ''],
  [2, 'div#countdown-panel.locator', { hidden: '' }, ''],
  [3, 'div.countdown-form-row', {}, ''],
  [4, 'input#countdown-name.locator-input.countdown-name-input', {
    type: 'text', placeholder: '名称\uff0c如 生日', autocomplete: 'off', spellcheck: 'false',
    // Named in its own right: a field with only a description, its count, reads as unlabelled.
    'aria-label': '名称', 'aria-describedby': 'countdown-name-count',
  }, ''],
  // The name's count, inside the field's right end while it holds text.
  [4, 'span#countdown-name-count.countdown-name-count', { hidden: '' }, ''],
  [4, 'input#countdown-date.locator-input.countdown-date', {
    type: 'text', inputmode: 'numeric', placeholder: '年-月-日', autocomplete: 'off', spellcheck: 'false',
    role: 'combobox', 'aria-haspopup': 'dialog', 'aria-expanded': 'false', 'aria-controls': 'date-picker',
  }, ''],
  // The calendar follows its field, so that Tab goes from the field into it.
  [4, 'div#date-picker.date-picker', { role: 'dialog', 'aria-label': '选择日期', hidden: '' }, ''],
  [5, 'div.date-picker-head', {}, ''],
  [6, 'span#date-picker-title.date-picker-title', { 'aria-live': 'polite' }, ''],
  [6, 'div.date-picker-navs', {}, ''],
  [7, 'button#date-picker-prev.date-picker-nav', { 'aria-label': '上个月' }, '\u2039'],
  [7, 'button#date-picker-next.date-picker-nav', { 'aria-label': '下个月' }, '\u203a'],
  [5, 'div#date-picker-grid.date-picker-grid', { role: 'grid', 'aria-labelledby': 'date-picker-title' }, ''],
  [4, 'button#countdown-add.locator-btn.countdown-add', {}, '添加'],
  [3, 'div#countdown-manage-list.locator-results', {}, ''],
  [3, 'div.locator-actions', {}, ''],
  [4, 'button#countdown-close.locator-btn', {}, '完成'],
  [4, 'button#countdown-cancel.locator-btn', {}, '取消'],
  [2, 'div#font-panel.locator.font-panel', { hidden: '' }, ''],
  [3, 'div#font-options.font-options', {}, ''],
  [4, 'button.font-option', { 'data-font': 'dseg', role: 'radio', 'aria-checked': 'true' }, ''],
  [5, 'span', {}, '七段数码管'],
  [5, 'span.font-sample.sample-dseg', {}, '12:34'],
  [4, 'button.font-option', { 'data-font': 'mono', role: 'radio', 'aria-checked': 'false' }, ''],
  [5, 'span', {}, 'JetBrains Mono'],
  [5, 'span.font-sample.sample-mono', {}, '12:34'],
  [3, 'div.locator-actions', {}, ''],
  [4, 'button#font-close.locator-btn', {}, '完成'],
  [4, 'button#font-cancel.locator-btn', {}, '取消'],
  [2, 'div#locator.locator', { hidden: '' }, ''],
  [3, 'input#city-input.locator-input',
    { type: 'text', placeholder: '输入城市名\uff0c如 杭州', autocomplete: 'off', spellcheck: 'false' }, ''],
  [3, 'div#locator-results.locator-results', {}, ''],
  [3, 'div.locator-actions', {}, ''],
  [4, 'button#locate-auto.locator-btn', {}, '恢复自动定位'],
  [4, 'button#locate-cancel.locator-btn', {}, '取消'],
  [2, 'div#save-notice.save-notice', { role: 'status', hidden: '' }, ''],
  // The menu's landmark, outside the card: the menu is placed on the window, not in the card.
  [1, 'section.menu-layer', { 'aria-label': '挂件菜单' }, ''],
  [2, 'div#menu.menu', { role: 'menu', hidden: '' }, ''],
  ...[
    ['toggle-top', '始终置顶', 'true'],
    ['toggle-seconds', '显示秒数', 'true'],
    ['toggle-lock', '锁定位置', 'false'],
    ['toggle-autostart', '开机启动', 'false'],
  ].flatMap(([id, label, checked]) => [
    [3, `button#${id}.menu-item`, { role: 'menuitemcheckbox', 'aria-checked': checked }, ''],
    [4, 'span.check', { 'aria-hidden': 'true' }, '\u2713'],
    [4, 'span', {}, label],
  ]),
  ...[
    ['set-font', '时间字体\u2026'],
    ['set-city', '设置城市\u2026'],
    ['set-countdowns', '倒计时设置\u2026'],
    ['refresh-weather', '刷新天气'],
  ].flatMap(([id, label]) => [
    [3, `button#${id}.menu-item`, { role: 'menuitem' }, ''],
    [4, 'span.check', {}, ''],
    [4, 'span', {}, label],
  ]),
  [3, 'div.menu-sep', { role: 'separator' }, ''],
  [3, 'button#quit.menu-item.danger', { role: 'menuitem' }, '退出挂件'],
  [1, 'script', { src: 'vendor/lunar.js' }, ''],
  [1, 'script', { src: 'main.js' }, ''],
];

test('the document tree matches the table, element by element', async () => {
  const h = await staticPage();
  const head = await h.page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name=viewport]')?.content,
    title: document.title,
    sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    inlineScripts: [...document.scripts].filter((s) => !s.src).length,
    inlineHandlers: [...document.querySelectorAll('*')].flatMap((el) =>
      [...el.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.name)),
  }));
  assert.deepEqual(head, {
    lang: 'zh-CN', charset: 'UTF-8', viewport: 'width=device-width, initial-scale=1.0', title: 'Zentick',
    sheets: ['styles.css'], inlineScripts: 0, inlineHandlers: [],
  });

  const actual = await h.page.evaluate(() => {
    const rows = [];
    const walk = (el, depth) => {
      for (const child of el.children) {
        const name = child.localName + (child.id ? `#${child.id}` : '') +
          [...child.classList].map((c) => `.${c}`).join('');
        const attrs = {};
        for (const a of child.attributes) if (a.name !== 'id' && a.name !== 'class') attrs[a.name] = a.value;
        const own = [...child.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join('').trim();
        rows.push([depth, name, attrs, own]);
        walk(child, depth + 1);
      }
    };
    walk(document.body, 1);
    return rows;
  });
  assert.equal(actual.length, TREE.length, 'element count');
  TREE.forEach((row, i) => assert.deepEqual(actual[i], row, `element ${i}: ${row[1]}`));
  await h.close();
});

test('card and content box have the promised sizes inside the 460 x 194 window', async () => {
  const h = await staticPage();
  const g = await h.page.evaluate(() => {
    const w = document.getElementById('widget');
    const r = w.getBoundingClientRect();
    const cs = getComputedStyle(w);
    const px = (p) => parseFloat(cs.getPropertyValue(p));
    return {
      card: [r.x, r.y, r.width, r.height],
      content: [r.width - px('border-left-width') - px('border-right-width') - px('padding-left') - px('padding-right'),
        r.height - px('border-top-width') - px('border-bottom-width') - px('padding-top') - px('padding-bottom')],
      htmlBackground: getComputedStyle(document.documentElement).backgroundColor,
      bodyBackground: getComputedStyle(document.body).backgroundColor,
      scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    };
  });
  assert.deepEqual(g.card, [10, 10, 440, 174]);
  assert.deepEqual(g.content, [414, 148]);
  assert.equal(g.htmlBackground, 'rgba(0, 0, 0, 0)');
  assert.equal(g.bodyBackground, 'rgba(0, 0, 0, 0)');
  assert.deepEqual(g.scroll, [460, 194]);

  // Nothing in the main panel spills out of the content box.
  const spill = await h.page.evaluate(() => {
    const w = document.getElementById('widget').getBoundingClientRect();
    return [...document.querySelectorAll('.panel-main *')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width && (r.left < w.left + 13 - 0.5 || r.right > w.right - 13 + 0.5 ||
        r.top < w.top + 13 - 0.5 || r.bottom > w.bottom - 13 + 0.5);
    }).map((el) => el.id || el.className);
  });
  assert.deepEqual(spill, []);
  await h.close();
});

test('the time row keeps its size across both fonts and placeholder texts', async () => {
  const h = await staticPage();
  const measure = () => h.page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const cards = [...document.querySelectorAll('.time-card')];
    const ghost = document.querySelector('.time-card-ghost');
    return {
      row: [box(document.getElementById('time')).width, box(document.getElementById('time')).height],
      cards: cards.map((c) => box(c).width),
      value: box(document.getElementById('clock-hour')).height,
      ghostShown: getComputedStyle(ghost).display !== 'none' && getComputedStyle(ghost).visibility !== 'hidden',
    };
  });
  const setValues = (t) => h.page.evaluate((text) => {
    for (const id of ['clock-hour', 'clock-minute', 'clock-seconds']) document.getElementById(id).textContent = text;
  }, t);

  const dsegDash = await measure();
  await setValues('88');
  const dsegDigits = await measure();
  await h.page.evaluate(() => document.getElementById('time').classList.add('font-mono'));
  const monoDigits = await measure();
  await setValues('--');
  const monoDash = await measure();

  // Two digits of 0.816 em at 56 px and 0.6 em at 76 px.
  for (const w of dsegDigits.cards) assert.ok(Math.abs(w - 91.39) < 0.2, `dseg card ${w}`);
  for (const w of monoDigits.cards) assert.ok(Math.abs(w - 91.2) < 0.2, `mono card ${w}`);
  assert.deepEqual(dsegDash.cards, dsegDigits.cards, '"--" keeps the card width');
  assert.deepEqual(monoDash.cards, monoDigits.cards, '"--" keeps the card width in mono');
  assert.ok(Math.abs(dsegDigits.row[0] - monoDigits.row[0]) < 1, `${dsegDigits.row[0]} vs ${monoDigits.row[0]}`);
  assert.equal(dsegDigits.row[1], 60);
  assert.equal(monoDigits.row[1], 60);
  assert.ok(Math.abs(dsegDigits.value - monoDigits.value) < 0.6, `${dsegDigits.value} vs ${monoDigits.value}`);
  assert.equal(dsegDigits.ghostShown, true);
  assert.equal(monoDigits.ghostShown, false, 'mono hides the ghost layer');
  await h.close();
});

test('hiding the seconds card leaves both colons and moves nothing else', async () => {
  const h = await staticPage();
  const layout = () => h.page.evaluate(() => [...document.getElementById('time').children]
    .filter((el) => getComputedStyle(el).display !== 'none')
    .map((el) => [el.className, Math.round(el.getBoundingClientRect().left)]));
  const before = await layout();
  await h.page.evaluate(() => document.getElementById('clock-seconds-card').classList.add('hidden'));
  const afterHide = await layout();
  assert.deepEqual(afterHide, before.slice(0, 4));
  assert.equal(afterHide[3][0], 'time-colon');
  await h.close();
});

test('empty lunar tag and air-quality level add no gap; filled ones do', async () => {
  const h = await staticPage();
  const margins = () => Promise.all([h.style('lunar-tag', 'margin-left'), h.style('aqi-level', 'margin-left')]);
  assert.deepEqual(await margins(), ['0px', '0px']);
  await h.page.evaluate(() => {
    document.getElementById('lunar-tag').textContent = '春节';
    document.getElementById('aqi-level').textContent = '良';
    document.getElementById('aqi-level').classList.add('aqi-fair');
  });
  assert.deepEqual(await margins(), ['6px', '4px']);
  assert.equal(await h.style('aqi-level', 'color'), 'rgb(211, 221, 99)');
  await h.close();
});

test('every panel covers the whole card, padding included, and takes the presses', async () => {
  const h = await staticPage();
  const card = await h.page.evaluate(() => {
    const w = document.getElementById('widget');
    const r = w.getBoundingClientRect();
    return { x: r.x + w.clientLeft, y: r.y + w.clientTop, width: w.clientWidth, height: w.clientHeight };
  });
  for (const id of ['countdown-panel', 'font-panel', 'locator']) {
    await h.page.evaluate((i) => { document.getElementById(i).hidden = false; }, id);
    assert.deepEqual(await h.box(id), card, id);
    const hit = await h.page.evaluate((i) => {
      const chip = document.getElementById('weather-chip').getBoundingClientRect();
      const clock = document.getElementById('clock-hour').getBoundingClientRect();
      return [document.elementFromPoint(chip.x + 5, chip.y + 5), document.elementFromPoint(clock.x + 5, clock.y + 5)]
        .map((el) => Boolean(el && el.closest('#' + i)));
    }, id);
    assert.deepEqual(hit, [true, true], `${id} takes the presses`);
    await h.screenshot(`panel-${id}-empty`);
    await h.page.evaluate((i) => { document.getElementById(i).hidden = true; }, id);
    assert.equal(await h.style(id, 'display'), 'none', `${id} hidden again`);
  }
  assert.equal(await h.style('menu', 'display'), 'none');
  await h.close();
});

test('long texts are cut with an ellipsis and the day count stays whole', async () => {
  const h = await staticPage();
  const r = await h.page.evaluate(() => {
    document.getElementById('weather-label').textContent = '克孜勒苏柯尔克孜自治州阿图什市 雷暴冰雹';
    document.getElementById('aqi-level').textContent = '严重污染等级很长的说明';
    const li = document.createElement('li');
    li.className = 'countdown-item';
    li.innerHTML = '<span class="countdown-name">一个非常非常非常非常长的倒计时名称写满二十四个字</span>' +
      '<span class="countdown-days">365天</span>';
    document.getElementById('countdown-list').append(li);
    const clipped = (el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === 'ellipsis';
    const inside = (el, outer) => {
      const a = el.getBoundingClientRect(); const b = outer.getBoundingClientRect();
      return a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
    };
    const label = document.getElementById('weather-label');
    const aqiLabel = document.getElementById('aqi-level').parentElement;
    const name = li.querySelector('.countdown-name');
    const days = li.querySelector('.countdown-days');
    return {
      label: clipped(label) && inside(label, label.parentElement),
      aqi: clipped(aqiLabel) && inside(aqiLabel, aqiLabel.parentElement),
      name: clipped(name),
      daysWhole: days.scrollWidth <= days.clientWidth && inside(days, li),
      daysAtRight: Math.abs(days.getBoundingClientRect().right - li.getBoundingClientRect().right) < 0.5,
      rowInColumn: inside(li, document.querySelector('.countdowns')),
    };
  });
  assert.deepEqual(r, { label: true, aqi: true, name: true, daysWhole: true, daysAtRight: true, rowInColumn: true });
  await h.close();
});

test('a checked font option keeps its colours under the pointer', async () => {
  const h = await staticPage();
  await h.page.evaluate(() => { document.getElementById('font-panel').hidden = false; });
  const colours = (sel) => h.page.$eval(sel, (el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).borderTopColor]);
  const checked = '.font-option[data-font="dseg"]';
  const unchecked = '.font-option[data-font="mono"]';
  const expected = ['rgba(139, 123, 255, 0.2)', 'rgba(139, 123, 255, 0.62)'];
  assert.deepEqual(await colours(checked), expected);
  await h.page.hover(checked);
  await h.page.waitForTimeout(250); // past the 0.12 s transition
  assert.deepEqual(await colours(checked), expected);
  await h.page.hover(unchecked);
  await h.page.waitForTimeout(250);
  assert.deepEqual(await colours(unchecked), ['rgba(139, 123, 255, 0.18)', 'rgba(255, 255, 255, 0.1)']);
  await h.close();
});

test('fonts and scripts load from the own origin without policy violations', async () => {
  const h = await staticPage();
  const fonts = await h.page.evaluate(() => [...document.fonts]
    .map((f) => [f.family.replace(/"/g, ''), f.weight, f.display, f.status]).sort());
  assert.deepEqual(fonts, [['DSEG7', '700', 'swap', 'loaded'], ['JetBrains Mono', '500', 'swap', 'loaded']]);
  assert.equal(await h.page.evaluate(() => typeof Solar), 'object');
  assert.deepEqual(await h.cspViolations(), []);
  assert.deepEqual(h.errors, []);
  await h.close();
});
