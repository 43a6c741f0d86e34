// The countdown panel as the page tests reach it: opened from the menu, its hints, and the dates
// stored.
import assert from 'node:assert/strict';

const KEY = 'zentick:countdowns';

export async function openCountdownPanel(h) {
  await h.page.click('#widget', { button: 'right', position: { x: 60, y: 40 } });
  await h.page.click('#set-countdowns');
  assert.equal(await h.hidden('countdown-panel'), false);
}

export const storedDates = async (h) => JSON.parse((await h.storage())[KEY] ?? '[]').map((e) => e.date);
export const countdownHints = (h) =>
  h.page.$$eval('#countdown-panel .countdown-hint', (els) => els.map((e) => e.textContent));
