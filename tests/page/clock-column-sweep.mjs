// One in-page pass over every day of some years, in both clock faces with the seconds card shown and
// hidden: the widths of the clock and countdown columns and what of the date and lunar lines is cut.
// Runs in the page (page.evaluate, or the e2e probe's own script), on the page's own globals.
export function sweepClockColumn({ from, to }) {
  const saved = { clockFont: prefs.clockFont, showSeconds: prefs.showSeconds };
  const countdowns = document.querySelector('.countdowns');
  const clock = document.querySelector('.clock');
  const lunar = document.getElementById('lunar');
  const cut = (node) => node.scrollWidth > node.clientWidth + 0.5;
  const modes = [];
  for (const clockFont of ['dseg', 'mono']) {
    for (const showSeconds of [true, false]) {
      Object.assign(prefs, { clockFont, showSeconds });
      applyPrefs();
      const mode = {
        clockFont, showSeconds, days: 0, min: Infinity, max: -Infinity, tagless: null,
        overflow: [], lunarDateCut: [], dateCut: [], cutTags: [], wrongTags: [],
      };
      for (let day = new Date(from[0], from[1] - 1, from[2]); day <= new Date(to[0], to[1] - 1, to[2]);
        day.setDate(day.getDate() + 1)) {
        renderCalendar(day);
        const iso = isoDayText(day);
        const width = countdowns.getBoundingClientRect().width;
        const tag = el.lunarTag.textContent;
        mode.days += 1;
        mode.min = Math.min(mode.min, width);
        mode.max = Math.max(mode.max, width);
        if (tag === '' && mode.tagless === null) mode.tagless = width;
        if (lunar.getBoundingClientRect().right > clock.getBoundingClientRect().right + 0.5) mode.overflow.push(iso);
        if (cut(el.lunarDate)) mode.lunarDateCut.push(iso);
        if (cut(el.date)) mode.dateCut.push(iso);
        if (tag !== '' && cut(el.lunarTag)) {
          if (!mode.cutTags.includes(tag)) mode.cutTags.push(tag);
          if (getComputedStyle(el.lunarTag).textOverflow !== 'ellipsis') mode.wrongTags.push(iso);
        }
      }
      modes.push(mode);
    }
  }
  Object.assign(prefs, saved);
  applyPrefs();
  return modes;
}

/** Checks the sweep's findings; `assert` is node's strict assert. */
export function checkClockColumn(assert, modes) {
  for (const mode of modes) {
    const name = `${mode.clockFont}, seconds ${mode.showSeconds ? 'shown' : 'hidden'}`;
    const withSeconds = modes.find((m) => m.clockFont === mode.clockFont && m.showSeconds);
    assert.ok(mode.days > 365, name);
    if (mode.showSeconds) {
      // The time row sets the column: the same width every day, whatever the tag.
      assert.ok(mode.max - mode.min < 0.05, `${name}: countdown column ${mode.min} to ${mode.max} px`);
      assert.ok(Math.abs(mode.min - mode.tagless) < 0.05, name);
      // The long tags yield with an ellipsis; the short ones fit.
      for (const tag of ['全国中小学生安全教育日', '全民国防教育日']) {
        assert.ok(mode.cutTags.includes(tag), `${name}: ${tag} cut`);
      }
      for (const tag of ['春节', '元旦节', '清明']) assert.ok(!mode.cutTags.includes(tag), `${name}: ${tag} whole`);
    } else {
      // Tags may widen the column, but never past its width with the seconds card.
      assert.ok(mode.min >= withSeconds.min - 0.05, `${name}: countdown column down to ${mode.min} px`);
    }
    assert.deepEqual(mode.overflow, [], `${name}: lunar line wider than the clock column`);
    assert.deepEqual(mode.lunarDateCut, [], `${name}: lunar date cut`);
    assert.deepEqual(mode.dateCut, [], `${name}: date line cut`);
    assert.deepEqual(mode.wrongTags, [], `${name}: tag cut without an ellipsis`);
  }
}
