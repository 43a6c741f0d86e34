// The clock column beside the countdown column: on no day does the lunar line squeeze the countdowns.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, WEATHER_AT_REST } from './harness.mjs';
import { sweepClockColumn, checkClockColumn } from './clock-column-sweep.mjs';

let session;
before(async () => { session = await openSession({ answers: WEATHER_AT_REST }); });
after(async () => { await session?.close(); });

// Every day of eight years holds each long tag several times: 全国中小学生安全教育日 on the last Monday
// of March (2025-03-31, 2026-03-30, 2027-03-29), 全民国防教育日 on the third Saturday of September.
test('every day of 2024-2031, both faces, seconds shown and hidden: the countdown column keeps its width', async () => {
  const h = await session.newPage({ time: '2025-03-07T09:05:03' });
  await h.page.evaluate(() => Promise.all([
    document.fonts.load('700 56px "DSEG7"'),
    document.fonts.load('500 76px "JetBrains Mono"'),
  ]));
  const modes = await h.page.evaluate(sweepClockColumn, { from: [2024, 1, 1], to: [2031, 12, 31] });
  checkClockColumn(assert, modes);
  // The day the squeeze was seen, pictured.
  await h.page.evaluate(() => renderCalendar(new Date(2025, 2, 31, 9, 5, 3)));
  await h.screenshot('clock-column-long-tag');
  await h.close();
});
