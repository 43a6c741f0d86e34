// The countdown panel as the page tests reach it: opened from the menu, an entry added through
// its form, its hints, and the dates stored.
import assert from 'node:assert/strict';

const KEY = 'zentick:countdowns';

export async function openCountdownPanel(h) {
  await h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
  await h.page.click('#set-countdowns');
  assert.equal(await h.hidden('countdown-panel'), false);
}

export async function addCountdown(h, name, date) {
  await h.page.fill('#countdown-name', name);
  await h.page.fill('#countdown-date', date);
  await h.page.click('#countdown-add');
}

export const storedDates = async (h) => JSON.parse((await h.storage())[KEY] ?? '[]').map((e) => e.date);
export const countdownHints = (h) =>
  h.page.$$eval('#countdown-panel .countdown-hint', (els) => els.map((e) => e.textContent));
