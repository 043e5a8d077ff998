// The time-span choices of the overview; the per-app screens use the same list, some without
// its first row.
export type TimeRange = { value: string; label: string };

export const TIME_RANGES: readonly TimeRange[] = [
  { value: '1', label: 'Since yesterday' },
  { value: '7', label: 'Last 7 days' },
  { value: '30', label: 'Last 30 days' },
  { value: '90', label: 'Last 90 days' },
];

// The list without "Since yesterday", for the screens that show a span of days.
export const SPAN_RANGES: readonly TimeRange[] = TIME_RANGES.slice(1);
