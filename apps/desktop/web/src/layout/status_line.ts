import type { Status } from '../frame/answer_schemas';
import { plural, fmt } from '../kit/fmt';
import { duration_text } from '../frame/helpers';

function same_day(a: Date, b: Date) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// The two texts of the status bar, chosen in order.
export function status_line(s: Status, now: Date = new Date()): [string, string] {
  const { total, done, running, finished, waitingPages } = s.progress;
  const left = Math.max(0, total - done);
  if (s.paused) return ['Paused', s.left ? plural(s.left > 0 ? left : 0, 'check') + ' left' : 'Nothing is checked'];
  // The checks cannot store what they find: no progress is promised until there is space.
  if (s.diskFull) return ['The disk is full', 'Checks wait for free space'];
  if (!s.online) return ['Waiting for internet', total > done ? plural(left, 'search', 'searches') + ' left' : 'Your lists are here'];
  if (s.onBattery && total > done) return ['Waiting for power', 'On battery now'];
  const slowed = s.slowed.find((x) => x.source.includes('search') && x.until && x.until * 1000 > now.getTime());
  if (slowed) return [`Paused until ${fmt.time(slowed.until!)}`, plural(left, 'search', 'searches') + ' left'];
  if (running && total > done) {
    const d = duration_text(s.left ?? 0);
    return [`Scanning ${done} of ${total}`, d.charAt(0).toUpperCase() + d.slice(1) + ' left'];
  }
  if (waitingPages > 0) return [`${plural(waitingPages, 'store page')} to read`, finished ? `Keywords done at ${fmt.time(finished)}` : 'In the background'];
  let second = 'Next check';
  if (s.nextCheck) {
    const next = new Date(s.nextCheck * 1000);
    second = `Next check ${same_day(next, now) ? 'today' : 'tomorrow'}, ${fmt.time(next)}`;
  }
  return ['Everything is up to date', second];
}
