// Start-up, preferences, the right-click menu, drag, start at login and the font panel.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, flush, WEATHER_AT_REST } from './harness.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

const KEYS = {
  top: 'zentick:always-on-top',
  seconds: 'zentick:show-seconds',
  lock: 'zentick:lock-position',
  font: 'zentick:clock-font',
  location: 'zentick:location-v5',
};

// Stored keys apart from the clock offset, which the start-up sync writes.
async function stored(h) {
  const all = await h.storage();
  delete all['zentick:clock-offset'];
  return all;
}

async function prefState(h) {
  return {
    top: await h.attr('toggle-top', 'aria-checked'),
    seconds: await h.attr('toggle-seconds', 'aria-checked'),
    lock: await h.attr('toggle-lock', 'aria-checked'),
    autostart: await h.attr('toggle-autostart', 'aria-checked'),
    secondsCardHidden: (await h.classes('clock-seconds-card')).includes('hidden'),
    locked: (await h.classes('widget')).includes('locked'),
    fontClasses: (await h.classes('time')).filter((c) => c.startsWith('font-')),
    fontOptions: await h.page.$$eval('.font-option', (els) => els.map((e) => `${e.dataset.font}:${e.getAttribute('aria-checked')}`)),
  };
}

const openMenu = (h) => h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });

test('first run: defaults, and the host commands in start-up order', async () => {
  const h = await session.newPage({ answers: { 'plugin:autostart|is_enabled': { value: true } } });
  await flush(h);
  assert.deepEqual(await prefState(h), {
    top: 'true', seconds: 'true', lock: 'false', autostart: 'true', secondsCardHidden: false, locked: false,
    fontClasses: ['font-dseg'], fontOptions: ['dseg:true', 'mono:false'],
  });
  assert.deepEqual(await h.calls(), [
    { name: 'plugin:autostart|is_enabled' },
    { name: 'ntp_offset' },
    { name: 'set_always_on_top', args: { enabled: true } },
    { name: 'locate_direct' }, // the weather cycle starts last
  ]);
  assert.deepEqual(await stored(h), {}, 'reading defaults writes nothing');
  await h.screenshot('card-dseg');
  assert.deepEqual(h.errors, []);
  assert.deepEqual(await h.cspViolations(), []);
  await h.close();
});

test('stored preferences: only the exact text "true" is true, unknown fonts are dseg', async () => {
  const CASES = [
    // stored, expected state subset
    [{ [KEYS.top]: 'false', [KEYS.seconds]: 'false', [KEYS.lock]: 'true', [KEYS.font]: 'mono' },
      { top: 'false', seconds: 'false', lock: 'true', secondsCardHidden: true, locked: true, fontClasses: ['font-mono'],
        fontOptions: ['dseg:false', 'mono:true'] }],
    [{ [KEYS.top]: 'TRUE', [KEYS.seconds]: '1', [KEYS.lock]: 'True', [KEYS.font]: 'MONO' },
      { top: 'false', seconds: 'false', lock: 'false', secondsCardHidden: true, locked: false, fontClasses: ['font-dseg'],
        fontOptions: ['dseg:true', 'mono:false'] }],
    [{ [KEYS.top]: '', [KEYS.lock]: 'yes', [KEYS.font]: 'comic' },
      { top: 'false', seconds: 'true', lock: 'false', secondsCardHidden: false, locked: false, fontClasses: ['font-dseg'],
        fontOptions: ['dseg:true', 'mono:false'] }],
  ];
  for (const [storage, expected] of CASES) {
    const h = await session.newPage({ storage });
    const { autostart, ...state } = await prefState(h);
    assert.deepEqual(state, expected, JSON.stringify(storage));
    const pushed = (await h.calls()).find((c) => c.name === 'set_always_on_top');
    assert.deepEqual(pushed.args, { enabled: expected.top === 'true' });
    await h.close();
  }
});

test('the stale location record is dropped at start, before anything reads it', async () => {
  const CASES = [
    ['{not json', null],
    [JSON.stringify({ city: '当前位置', latitude: 1, longitude: 2, ts: 1, direct: true }), null],
    [JSON.stringify({ city: '当前位置', latitude: 1, longitude: 2, ts: 1, system: true }), null],
    [JSON.stringify({ city: '当前位置', latitude: 1, longitude: 2, manual: true, ts: 1 }), 'kept'],
    [JSON.stringify({ city: '杭州', latitude: 30.3, longitude: 120.2, ts: 1, direct: true }), 'kept'],
    ['null', 'kept'],
    [undefined, undefined],
  ];
  for (const [stored, outcome] of CASES) {
    const h = await session.newPage({ storage: stored === undefined ? {} : { [KEYS.location]: stored } });
    const after = (await h.storage())[KEYS.location];
    assert.equal(after, outcome === 'kept' ? stored : undefined, String(stored));
    assert.deepEqual(h.errors, []);
    await h.close();
  }
});

describe('bridge lookup', () => {
  test('invoke on the bridge itself serves when there is no core namespace', async () => {
    const h = await session.newPage({ bridge: 'flat' });
    assert.deepEqual(await h.callNames(),
      ['plugin:autostart|is_enabled', 'ntp_offset', 'set_always_on_top', 'locate_direct']);
    await h.close();
  });

  test('without a bridge every host feature is skipped silently', async () => {
    const h = await session.newPage({ bridge: 'none', storage: { [KEYS.top]: 'true' } });
    await h.page.evaluate(() => document.getElementById('toggle-autostart').setAttribute('aria-checked', 'true'));
    await h.page.evaluate(() => updateAutostartState());
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'false');
    await h.page.mouse.click(60, 40); // a drag press
    await openMenu(h);
    for (const id of ['toggle-autostart', 'toggle-top', 'quit']) await h.page.click('#' + id);
    await flush(h);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'false');
    assert.equal(await h.attr('toggle-top', 'aria-checked'), 'false', 'the preference itself still flips');
    // Only the weather's own "no location" diagnostic: without a bridge nothing can locate.
    assert.deepEqual(h.consoleTexts().filter((t) => !t.startsWith('定位失败')), []);
    assert.deepEqual(h.errors, []);
    await h.close();
  });
});

describe('menu', () => {
  test('covers the right third of the card at full height, wherever the click was', async () => {
    const h = await session.newPage();
    for (const position of [{ x: 30, y: 30 }, { x: 300, y: 150 }]) {
      await h.page.click('#widget', { button: 'right', position });
      assert.equal(await h.hidden('menu'), false);
      const card = await h.box('widget');
      const inline = await h.page.$eval('#menu', (m) => [m.style.left, m.style.top, m.style.width, m.style.height]);
      [card.x + (card.width * 2) / 3, card.y, card.width / 3, card.height].forEach((v, i) =>
        assert.ok(inline[i].endsWith('px') && Math.abs(parseFloat(inline[i]) - v) < 0.01, `${inline[i]} vs ${v}`));
      await h.page.waitForTimeout(200); // past the slide-in
      const menu = await h.box('menu');
      for (const [k, v] of Object.entries({ x: card.x + (card.width * 2) / 3, y: card.y, width: card.width / 3, height: card.height })) {
        assert.ok(Math.abs(menu[k] - v) < 0.1, `${k}: ${menu[k]} vs ${v}`);
      }
      assert.deepEqual(await h.page.$eval('#menu', (m) => [m.style.maxWidth, m.style.maxHeight]), ['none', 'none']);
      await h.page.keyboard.press('Escape');
    }
    await openMenu(h);
    await h.page.waitForTimeout(200);
    await h.screenshot('menu-open');
    // Items below the fold scroll inside the menu.
    const scroll = await h.page.$eval('#menu', (m) => [m.scrollHeight > m.clientHeight, getComputedStyle(m).overflowY]);
    assert.deepEqual(scroll, [true, 'auto']);
    await h.close();
  });

  test('the web view menu is always suppressed; no menu while a panel is open or on the menu', async () => {
    const h = await session.newPage();
    const rightClick = (sel) => h.page.$eval(sel, (el) => {
      const r = el.getBoundingClientRect();
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.x + 4, clientY: r.y + 4 });
      return !el.dispatchEvent(e);
    });
    assert.equal(await rightClick('#widget'), true, 'suppressed');
    assert.equal(await h.hidden('menu'), false);
    const styleBefore = await h.attr('menu', 'style');
    assert.equal(await rightClick('#toggle-lock'), true);
    assert.equal(await h.attr('menu', 'style'), styleBefore);
    assert.equal(await h.hidden('menu'), false);
    for (const panel of ['font-panel', 'countdown-panel', 'locator']) {
      await h.page.keyboard.press('Escape');
      await h.page.evaluate((p) => { document.getElementById(p).hidden = false; }, panel);
      assert.equal(await rightClick('#' + panel), true, `suppressed over ${panel}`);
      assert.equal(await h.hidden('menu'), true, `no menu over ${panel}`);
    }
    await h.close();
  });

  test('hide rules: press outside, focus loss, Escape, panel items; checkboxes and refresh keep it', async () => {
    const h = await session.newPage();
    const CASES = [
      ['press outside', () => h.page.mouse.click(40, 100), true],
      ['press inside', () => h.page.mouse.down().then(() => h.page.mouse.up()), false, { x: 420, y: 185 }],
      ['window blur', () => h.page.evaluate(() => window.dispatchEvent(new Event('blur'))), true],
      ['Escape', () => h.page.keyboard.press('Escape'), true],
      ['显示秒数', () => h.page.click('#toggle-seconds'), false],
      ['锁定位置', () => h.page.click('#toggle-lock'), false],
      ['始终置顶', () => h.page.click('#toggle-top'), false],
      ['开机启动', () => h.page.click('#toggle-autostart'), false],
      ['刷新天气', () => h.page.click('#refresh-weather'), false],
      ['时间字体…', () => h.page.click('#set-font'), true, null, 'font-panel'],
      ['设置城市…', () => h.page.click('#set-city'), true, null, 'locator'],
      ['倒计时设置…', () => h.page.click('#set-countdowns'), true, null, 'countdown-panel'],
    ];
    for (const [name, act, hides, , panel] of CASES) {
      await openMenu(h);
      if (name === 'press inside') {
        const m = await h.box('menu');
        await h.page.mouse.move(m.x + 20, m.y + 5);
      }
      await act();
      await flush(h);
      assert.equal(await h.hidden('menu'), hides, name);
      if (panel) {
        assert.equal(await h.hidden(panel), false, `${name} opens ${panel}`);
        const open = await h.page.$$eval('.locator', (els) => els.filter((e) => !e.hidden).map((e) => e.id));
        assert.deepEqual(open, [panel], 'one panel at a time');
        await h.page.keyboard.press('Escape');
      }
      await h.page.keyboard.press('Escape');
    }
    await h.close();
  });

  test('the separator shows as a 1 px line between 刷新天气 and 退出挂件', async () => {
    const h = await session.newPage();
    await openMenu(h);
    const [refresh, sep, quit] = await Promise.all(['#refresh-weather', '.menu-sep', '#quit'].map((s) => h.box(s)));
    assert.equal(sep.height, 1, 'the overflowing column must not squeeze it away');
    assert.ok(refresh.y + refresh.height <= sep.y && sep.y + sep.height <= quit.y, 'in its place');
    await h.close();
  });

  test('each opening starts at the top, however far the last one was scrolled', async () => {
    const h = await session.newPage();
    const firstItemShown = async () => {
      const [menu, first] = [await h.box('menu'), await h.box('toggle-top')];
      return first.y >= menu.y && first.y + first.height <= menu.y + menu.height;
    };
    for (const close of ['Escape', 'press outside']) {
      await openMenu(h);
      const m = await h.box('menu');
      await h.page.mouse.move(m.x + m.width / 2, m.y + m.height / 2);
      await h.page.mouse.wheel(0, 400);
      await h.page.waitForFunction(() => document.getElementById('menu').scrollTop > 0);
      assert.equal(await firstItemShown(), false, 'scrolled down to 退出挂件');
      if (close === 'Escape') await h.page.keyboard.press('Escape');
      else await h.page.mouse.click(40, 100);
      assert.equal(await h.hidden('menu'), true);
      await openMenu(h);
      assert.equal(await h.page.$eval('#menu', (e) => e.scrollTop), 0, close);
      assert.equal(await firstItemShown(), true, close);
      await h.page.keyboard.press('Escape');
    }
    await h.close();
  });

  test('a cue at the bottom edge while more items lie below, gone at the end; rows and sizes as before', async () => {
    const h = await session.newPage();
    // What the cue draws over the menu's bottom edge: the pseudo-element's opacity, and whether the
    // edge's pixels differ from those of the same menu with the cue taken out.
    const cue = () => h.page.$eval('#menu', (m) => Number(getComputedStyle(m, '::after').opacity));
    const layout = () => h.page.$eval('#menu', (m) => [m.scrollHeight,
      ...[...m.children].map((c) => { const r = c.getBoundingClientRect(); return [r.y - m.getBoundingClientRect().y + m.scrollTop, r.height, r.width]; })]);
    await openMenu(h);
    await h.page.waitForTimeout(200); // past the slide-in and the fade
    assert.equal(await cue(), 1, 'more lies below at the opening');
    const edge = async () => (await h.page.screenshot({ clip: await h.page.$eval('#menu', (m) => {
      const r = m.getBoundingClientRect();
      return { x: r.x + 2, y: r.bottom - 16, width: r.width - 4, height: 14 };
    }) })).toString('base64');
    const withCue = await edge();
    const shown = await layout();
    const tag = await h.page.addStyleTag({ content: '.menu::after { display: none !important; }' });
    assert.deepEqual(await layout(), shown, 'the cue takes no room: every row where and as large as without it');
    assert.ok(await edge() !== withCue, 'the cue shows at the bottom edge');
    await tag.evaluate((e) => e.remove());
    const m = await h.box('menu');
    await h.page.mouse.move(m.x + m.width / 2, m.y + m.height / 2);
    await h.page.mouse.wheel(0, 400);
    await h.page.waitForFunction(() => { const e = document.getElementById('menu'); return e.scrollTop + e.clientHeight >= e.scrollHeight - 1; });
    await h.page.waitForTimeout(200);
    assert.equal(await cue(), 0, 'gone at the end of the scroll');
    await h.page.mouse.wheel(0, -10);
    await h.page.waitForTimeout(200);
    assert.equal(await cue(), 1, 'back once more lies below');
    // A menu whose items all fit shows none.
    await h.page.keyboard.press('Escape');
    await h.page.addStyleTag({ content: '.menu-item { line-height: 1; padding: 0 8px; font-size: 9px; }' });
    await openMenu(h);
    await h.page.waitForTimeout(200);
    assert.equal(await h.page.$eval('#menu', (e) => e.scrollHeight <= e.clientHeight), true);
    assert.equal(await cue(), 0, 'nothing below');
    await h.close();
  });

  describe('a double-click on an item that opens a panel', () => {
    // The second click lands on whatever the opened panel shows under the pointer: a 取消, a font option,
    // a 删除. The panel must open and stay open with nothing changed.
    const COUNTDOWNS = JSON.stringify(Array.from({ length: 6 }, (_, i) =>
      ({ id: `c${i}`, name: `事${i}`, date: `2030-01-0${i + 1}` })));
    // A shorter card moves the font panel's buttons under its item, as other fonts' metrics can.
    const SHORT = { width: 460, height: 170 };
    const CASES = [
      ['时间字体…', '#set-font', 'font-panel', {}, SHORT],
      ['时间字体… with mono in force', '#set-font', 'font-panel', { [KEYS.font]: 'mono' }, SHORT],
      ['设置城市…', '#set-city', 'locator', {}],
      ['设置城市… over a chosen city', '#set-city', 'locator',
        { [KEYS.location]: JSON.stringify({ city: '杭州', latitude: 30.3, longitude: 120.2, manual: true, ts: 1 }) }],
      ['倒计时设置…', '#set-countdowns', 'countdown-panel', { 'zentick:countdowns': COUNTDOWNS }],
    ];
    for (const [name, item, panel, storage, viewport] of CASES) {
      test(name, async () => {
        const h = await session.newPage({ storage, viewport });
        await flush(h);
        const before = await stored(h);
        await openMenu(h);
        const box = await h.box(item);
        // A spot of the item under which the panel has a control, whatever the fonts' metrics.
        const spot = await h.page.evaluate(([b, id]) => {
          const menu = document.getElementById('menu');
          const shown = document.getElementById(id);
          menu.hidden = true;
          shown.hidden = false;
          let found = null;
          for (let y = Math.ceil(b.y + 1); y < b.y + b.height - 1 && !found; y++) {
            const hit = document.elementFromPoint(b.x + b.width / 2, y);
            if (hit && hit.closest('button')) found = { x: b.x + b.width / 2, y };
          }
          shown.hidden = true;
          return found;
        }, [box, panel]);
        assert.ok(spot, 'the panel has a control under the item');
        await openMenu(h);
        // Both presses at one spot: the item, then the panel that its first click opened.
        await h.page.mouse.dblclick(spot.x, spot.y);
        await flush(h);
        assert.equal(await h.hidden(panel), false, `${panel} stays open`);
        assert.deepEqual(await stored(h), before, 'nothing changed');
        await h.close();
      });
    }
  });

  test('Escape closes every panel and keeps what was changed', async () => {
    const h = await session.newPage();
    for (const panel of ['font-panel', 'countdown-panel', 'locator']) {
      await h.page.evaluate((p) => { document.getElementById(p).hidden = false; }, panel);
      await h.page.keyboard.press('Escape');
      assert.equal(await h.hidden(panel), true, panel);
    }
    await h.close();
  });
});

describe('toggles', () => {
  test('显示秒数 and 锁定位置 flip, store and apply at once', async () => {
    const h = await session.newPage({ storage: {} });
    await openMenu(h);
    await h.page.click('#toggle-seconds');
    await h.page.click('#toggle-lock');
    let state = await prefState(h);
    assert.equal(state.seconds, 'false');
    assert.equal(state.secondsCardHidden, true);
    assert.equal(state.lock, 'true');
    assert.equal(state.locked, true);
    assert.equal(await h.style('widget', 'cursor'), 'default');
    assert.deepEqual(await stored(h), { [KEYS.seconds]: 'false', [KEYS.lock]: 'true' });
    await h.screenshot('seconds-hidden');
    // The seconds keep ticking while hidden.
    const s0 = await h.text('clock-seconds');
    await h.page.clock.runFor(1000);
    assert.notEqual(await h.text('clock-seconds'), s0);
    await h.page.click('#toggle-seconds');
    await h.page.click('#toggle-lock');
    state = await prefState(h);
    assert.deepEqual([state.seconds, state.secondsCardHidden, state.lock, state.locked], ['true', false, 'false', false]);
    assert.deepEqual(await stored(h), { [KEYS.seconds]: 'true', [KEYS.lock]: 'false' });
    assert.deepEqual((await h.callNames()).slice(4), [], 'no host command');
    await h.close();
  });

  test('始终置顶 stays flipped and stored even when the host refuses', async () => {
    const h = await session.newPage({ answers: { set_always_on_top: { reject: 'Command set_always_on_top failed' } } });
    await flush(h);
    await h.clearCalls();
    await openMenu(h);
    await h.page.click('#toggle-top');
    await flush(h);
    assert.deepEqual(await h.calls(), [{ name: 'set_always_on_top', args: { enabled: false } }]);
    assert.equal(await h.attr('toggle-top', 'aria-checked'), 'false');
    assert.equal((await h.storage())[KEYS.top], 'false');
    assert.deepEqual(h.consoleTexts('error'), ['无法设置置顶状态 Command set_always_on_top failed',
      '无法设置置顶状态 Command set_always_on_top failed']);
    await h.reload();
    await flush(h);
    assert.deepEqual((await h.calls()).find((c) => c.name === 'set_always_on_top').args, { enabled: false },
      'pushed again at the next start');
    await h.close();
  });
});

describe('drag', () => {
  const CASES = [
    // what, press, drags
    ['primary press on the card', { x: 60, y: 40 }, true],
    ['primary press on the countdown column', { x: 400, y: 40 }, true],
    ['press on the humidity chip', { sel: '.chip:not(.chip-action)' }, true],
    ['middle button', { x: 60, y: 40, button: 'middle' }, false],
    ['right button', { x: 60, y: 40, button: 'right' }, false],
    ['press on the weather chip', { sel: '#weather-chip' }, false],
    ['press on an open panel', { x: 60, y: 40, panel: 'font-panel' }, false],
    ['press on the open menu', { x: 420, y: 60, menu: true }, false],
    ['press while locked', { x: 60, y: 40, storage: { [KEYS.lock]: 'true' } }, false],
  ];
  for (const [what, press, drags] of CASES) {
    test(what, async () => {
      const h = await session.newPage({ storage: press.storage ?? {} });
      await flush(h);
      if (press.panel) await h.page.evaluate((p) => { document.getElementById(p).hidden = false; }, press.panel);
      if (press.menu) await openMenu(h);
      await h.clearCalls();
      let { x, y } = press;
      if (press.sel) {
        const b = await h.box(press.sel);
        x = b.x + b.width / 2; y = b.y + b.height / 2;
      }
      await h.page.mouse.move(x, y);
      await h.page.mouse.down({ button: press.button ?? 'left' });
      await h.page.mouse.up({ button: press.button ?? 'left' });
      await flush(h);
      const names = (await h.callNames()).filter((n) => n === 'start_drag');
      assert.deepEqual(names, drags ? ['start_drag'] : []);
      await h.close();
    });
  }

  test('a refused drag is logged', async () => {
    const h = await session.newPage({ answers: { start_drag: { reject: 'no window' } } });
    await h.page.mouse.click(60, 40);
    await flush(h);
    assert.deepEqual(h.consoleTexts('error'), ['拖动失败 no window']);
    await h.close();
  });

  test('the menu still works while locked', async () => {
    const h = await session.newPage({ storage: { [KEYS.lock]: 'true' } });
    await openMenu(h);
    assert.equal(await h.hidden('menu'), false);
    await h.page.click('#toggle-lock');
    assert.equal(await h.attr('toggle-lock', 'aria-checked'), 'false');
    await h.close();
  });
});

describe('start at login', () => {
  test('the mark follows the host; a toggle reads the state first and re-reads it after', async () => {
    const h = await session.newPage({
      answers: { 'plugin:autostart|is_enabled': [{ value: false }, { value: false }, { value: true }] },
    });
    await flush(h);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'false');
    await h.clearCalls();
    await openMenu(h);
    await h.page.click('#toggle-autostart');
    await flush(h);
    assert.deepEqual(await h.callNames(),
      ['plugin:autostart|is_enabled', 'plugin:autostart|enable', 'plugin:autostart|is_enabled']);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'true');
    await h.clearCalls();
    await h.page.click('#toggle-autostart');
    await flush(h);
    assert.deepEqual(await h.callNames(),
      ['plugin:autostart|is_enabled', 'plugin:autostart|disable', 'plugin:autostart|is_enabled']);
    await h.close();
  });

  test('failures are logged and the mark keeps showing the last host answer', async () => {
    const h = await session.newPage({
      answers: {
        'plugin:autostart|is_enabled': [{ reject: 'registry' }, { value: true }, { value: true }],
        'plugin:autostart|disable': { reject: 'access denied' },
      },
    });
    await flush(h);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'false');
    assert.deepEqual(h.consoleTexts('error'), ['读取开机启动状态失败 registry']);
    await openMenu(h);
    await h.page.click('#toggle-autostart');
    await flush(h);
    assert.deepEqual(h.consoleTexts('error').slice(1), ['切换开机启动失败 access denied']);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'true', 'as the host reports');
    await h.close();
  });

  test('an answer that is not a boolean shows unchecked', async () => {
    const h = await session.newPage({ answers: { 'plugin:autostart|is_enabled': { value: 'yes' } } });
    await flush(h);
    assert.equal(await h.attr('toggle-autostart', 'aria-checked'), 'false');
    await h.close();
  });
});

describe('font panel', () => {
  async function openFonts(h) {
    await openMenu(h);
    await h.page.click('#set-font');
    assert.equal(await h.hidden('font-panel'), false);
  }

  test('a choice applies and persists at once; Escape and 完成 keep it', async () => {
    for (const close of ['Escape', '#font-close']) {
      const h = await session.newPage();
      await openFonts(h);
      await h.page.click('.font-option[data-font="mono"] .font-sample');
      assert.deepEqual((await prefState(h)).fontClasses, ['font-mono']);
      assert.deepEqual((await prefState(h)).fontOptions, ['dseg:false', 'mono:true']);
      assert.equal((await h.storage())[KEYS.font], 'mono');
      if (close === 'Escape') await h.page.keyboard.press('Escape');
      else await h.page.click(close);
      assert.equal(await h.hidden('font-panel'), true);
      assert.deepEqual((await prefState(h)).fontClasses, ['font-mono'], close);
      await h.screenshot('font-mono');
      await h.reload();
      assert.deepEqual((await prefState(h)).fontClasses, ['font-mono'], 'after restart');
      await h.close();
    }
  });

  test('取消 returns to the face in force when the panel opened', async () => {
    const h = await session.newPage({ storage: { [KEYS.font]: 'mono' } });
    await openFonts(h);
    await h.screenshot('font-panel');
    await h.page.click('.font-option[data-font="dseg"]');
    assert.deepEqual((await prefState(h)).fontClasses, ['font-dseg']);
    await h.page.click('#font-cancel');
    assert.deepEqual((await prefState(h)).fontClasses, ['font-mono']);
    assert.equal((await h.storage())[KEYS.font], 'mono');
    assert.equal(await h.hidden('font-panel'), true);
    await h.close();
  });

  test('choosing the face already in force, or an unknown one, writes nothing', async () => {
    const h = await session.newPage();
    await openFonts(h);
    await h.page.click('.font-option[data-font="dseg"]');
    await h.page.evaluate(() => setClockFont('comic'));
    await h.page.click('#font-cancel');
    assert.deepEqual(await stored(h), {});
    assert.deepEqual((await prefState(h)).fontClasses, ['font-dseg']);
    await h.close();
  });

  test('opening it closes the other panels and the menu', async () => {
    const h = await session.newPage();
    await h.page.evaluate(() => { document.getElementById('countdown-panel').hidden = false; });
    await h.page.evaluate(() => openFontPanel());
    const open = await h.page.$$eval('.locator', (els) => els.filter((e) => !e.hidden).map((e) => e.id));
    assert.deepEqual(open, ['font-panel']);
    await h.close();
  });
});

test('退出挂件 calls quit_app without waiting', async () => {
  const h = await session.newPage({ answers: { quit_app: { hang: true } } });
  await flush(h);
  await h.clearCalls();
  await openMenu(h);
  await h.page.click('#quit');
  assert.deepEqual(await h.calls(), [{ name: 'quit_app' }]);
  await h.close();
});
