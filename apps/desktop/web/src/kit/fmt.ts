// Numbers and dates in English: US grouping, day-month order and the 24-hour clock. Each format is
// made on its first use: making them costs the page's start several milliseconds, and most
// screens use only a few.
export function made_once<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}
const nFormat = made_once(() => new Intl.NumberFormat('en-US'));
const shortFormat = made_once(() => new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 }));
const usdFormat = made_once(() => new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' }));
const oneFormat = made_once(() => new Intl.NumberFormat('en-US', { minimumFractionDigits: 1, maximumFractionDigits: 1 }));
const dayFormat = made_once(() => new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' }));
const dateFormat = made_once(() => new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'long', year: 'numeric' }));
const timeFormat = made_once(() => new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hour12: false }));

type When = Date | number | string;

// Numbers (and texts of digits, as some answers carry them) below 1e11 are Unix seconds, larger ones
// milliseconds; a day text is noon of that day; other texts are read as the Date parser reads them.
function toDate(t: When): Date {
  if (t instanceof Date) return t;
  if (typeof t === 'string' && /^\s*\d+(\.\d+)?\s*$/.test(t)) return toDate(Number(t));
  if (typeof t === 'number') return new Date(t < 1e11 ? t * 1000 : t);
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) {
    const [y, m, d] = t.split('-').map(Number);
    return new Date(y, m - 1, d, 12);
  }
  return new Date(t);
}

const readable = (d: Date) => !Number.isNaN(d.getTime());

// A time that cannot be read shows as nothing rather than stopping the page.
const when = (format: () => Intl.DateTimeFormat) => (t: When) => {
  const d = toDate(t);
  return readable(d) ? format().format(d) : '';
};

export const fmt = {
  n: (v: number) => nFormat().format(v),
  short: (v: number) => shortFormat().format(v),
  usd: (cents: number) => usdFormat().format(cents / 100),
  one: (v: number) => oneFormat().format(v),
  day: when(dayFormat),
  date: when(dateFormat),
  time: when(timeFormat),
};

export function plural(n: number, word: string, pluralForm?: string): string {
  return `${fmt.n(n)} ${n === 1 ? word : pluralForm ?? word + 's'}`;
}

function localDayNumber(d: Date): number {
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

export function relative_day(time: When, now: When = new Date(), withTime = false): string {
  const t = toDate(time);
  const n = toDate(now);
  if (!readable(t) || !readable(n)) return '';
  const days = localDayNumber(n) - localDayNumber(t);
  let text: string;
  if (days === 0) text = 'Today';
  else if (days === 1) text = 'Yesterday';
  else if (days >= 2 && days <= 6 && !withTime) return `${days} days ago`;
  else text = t.getFullYear() === n.getFullYear() ? fmt.day(t) : fmt.date(t);
  return withTime ? `${text}, ${fmt.time(t)}` : text;
}

export function time_ago(time: When, now: When = new Date()): string {
  if (!readable(toDate(time)) || !readable(toDate(now))) return '';
  const seconds = Math.max(0, Math.floor((toDate(now).getTime() - toDate(time).getTime()) / 1000));
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)} h ago`;
  const rel = relative_day(time, now);
  if (/^\d+ days ago$/.test(rel)) return rel;
  const lower = rel.toLowerCase();
  return /^\d/.test(lower) ? 'on ' + lower : lower;
}
