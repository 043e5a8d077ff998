import { afterEach, describe, expect, it, vi } from 'vitest';
import { give_table_box } from '../../../test/table_box';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClientProvider, replaceEqualDeep } from '@tanstack/react-query';
import { BootContext } from '../../../frame/context';
import { make_query_client } from '../../../frame/query';
import { ui_store, UI_START } from '../../../frame/ui_store';
import type { BootAnswer, Product } from '../../../frame/answer_schemas';
import { KeywordTable } from './KeywordsTab';
import * as rules from './keyword_rules';
import type { KeywordRow } from './keyword_rules';
import { product as product_of, store_app } from '../../../test/products';
import { checked, recorded, recorded_answer, recorded_with } from '../../../test/recorded';
import { toast_store } from '../../../kit/Toasts';

give_table_box(600, 1600);

// Each drawing of a row's 30-day cell asks whether its line can be drawn: the count of drawn rows.
vi.mock('./keyword_rules', async (original) => {
  const m = await original<typeof import('./keyword_rules')>();
  return { ...m, spark_drawn: vi.fn(m.spark_drawn) };
});

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const product: Product = product_of(5, 'Tally', { countries: ['us', 'de'], ios: store_app(50, 'Tally: Budget') });

// The engine's recorded keyword rows with this table's words and places.
const row = (more: Record<string, unknown>) => ({ ...recorded('keywords').rows[0], ...more }) as KeywordRow;
const rows: KeywordRow[] = [
  row({ id: 1, queryId: 11, text: 'budget', country: 'us', platform: 'iphone', tags: [], rank: { state: 'ranked', rank: 2, total: 40 }, checkedAt: 100, top: [] }),
  row({ id: 2, queryId: 12, text: 'tally app', country: 'us', platform: 'iphone', tags: [], rank: { state: 'failed', last: 4 }, failure: 'timed out', checkedAt: 90, top: [] }),
  row({ id: 3, queryId: 13, text: 'money', country: 'us', platform: 'iphone', tags: [7], rank: { state: 'never_checked' }, checkedAt: null, total: null, difficulty: null, source: null, top: [] }),
];
const answer_of = (shown: KeywordRow[]) => checked('keywords', recorded_with('keywords', { rows: shown, tags: [{ id: 7, name: 'later', count: 1 }], apps: {} }));

const boot = { countries: [{ code: 'us', name: 'United States' }, { code: 'de', name: 'Germany' }], library: { products: [product], folders: [] }, settings: { onboarded: true } } as unknown as BootAnswer;
const table = (answer: ReturnType<typeof answer_of>, client = make_query_client(), placeholder?: HTMLDivElement) => (
  <QueryClientProvider client={client}>
    <BootContext.Provider value={boot}>
      <KeywordTable product={product} answer={answer} country="us" platform="iphone" open={null} setOpen={() => {}} placeholder={placeholder ? { current: placeholder } : undefined} />
    </BootContext.Provider>
  </QueryClientProvider>
);

// The engine's answer to what names nothing any more, for the changes a test makes fail.
const GONE = { code: 'NOT_FOUND', detail: null, message: 'That is not here any more.', retryAt: null };

function mount(shown_rows: KeywordRow[] = rows, failing: string[] = []) {
  const calls: [string, Record<string, unknown>][] = [];
  window.__velmora = {
    invoke: async (cmd, args = {}) => {
      if (cmd !== 'call') return null;
      calls.push([String(args.method), args.args as Record<string, unknown>]);
      if (failing.includes(String(args.method))) throw GONE;
      if (args.method === 'keywords.delete') return { undo: 9 };
      return recorded_answer(String(args.method));
    },
    listen: () => () => {},
  };
  render(table(answer_of(shown_rows)));
  return calls;
}

const shown = () => screen.getAllByRole('row').map((r) => r.getAttribute('aria-label')).filter(Boolean);

describe('keyword table', () => {
  it('lists rows by rank with the failed row at its last rank, and counts them', () => {
    mount();
    expect(shown()).toEqual(['budget, rank 2', 'tally app, rank 4', 'money, not ranked']);
    expect(document.querySelector('.k-sentence')!.textContent).toBe('0 at number 1 2 in the top 10 2 ranked 0 not in results 1 waiting 1 with your name 2 without it');
    expect(screen.getByLabelText('Could not check: timed out')).toBeTruthy();
  });

  it('a rank filter of 1 to 10 keeps the failed row and hides the waiting one; a filter that hides all offers to clear it', () => {
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Filter' }));
    fireEvent.change(screen.getByLabelText('Rank, highest'), { target: { value: '10' } });
    expect(shown()).toEqual(['budget, rank 2', 'tally app, rank 4']);
    expect(screen.getByText('2 of 3 keywords')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Word contains'), { target: { value: 'nothing like it' } });
    expect(screen.getByText('No keyword fits the filter')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear the filter' }));
    expect(shown()).toHaveLength(3);
  });

  it('saves the filter as a view in local storage', () => {
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Filter' }));
    const save = screen.getByRole<HTMLButtonElement>('button', { name: 'Save as a view' });
    expect(save.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Your name' }));
    expect(shown()).toEqual(['tally app, rank 4']);
    fireEvent.click(screen.getByRole('button', { name: 'Save as a view' }));
    fireEvent.change(screen.getByLabelText('Name of the view'), { target: { value: 'Mine' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(JSON.parse(localStorage.getItem('velmora-views-5')!)).toEqual([{ name: 'Mine', filter: expect.objectContaining({ brand: ['mine'] }) }]);
  });

  it('showing a hidden column stores the look for the product', () => {
    mount();
    expect(screen.queryByRole('columnheader', { name: /Note/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Columns' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Note' }));
    expect((ui_store.getState().table['5'] as { hidden: string[] }).hidden).toEqual(['checked', 'best']);
  });

  it('removing picked rows sends their ids and clears the pick', async () => {
    const calls = mount();
    const row = screen.getByRole('row', { name: 'money, not ranked' });
    fireEvent.click(within(row).getByLabelText('Choose this row'));
    const bar = screen.getByRole('toolbar', { name: 'What to do with the picked keywords' });
    expect(within(bar).getByText('1 keyword picked')).toBeTruthy();
    fireEvent.click(within(bar).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(calls).toContainEqual(['keywords.delete', { ids: [3] }]));
    await waitFor(() => expect(screen.queryByRole('toolbar', { name: 'What to do with the picked keywords' })).toBeNull());
  });

  // "Check now" and "New tag" clear the pick once the engine took the change, and leave it (with
  // the engine's message) when the change failed.
  it.each([
    ['Check now', 'check.tracked'],
    ['New tag', 'tag.set'],
  ])('%s keeps the pick when %s fails, and clears it when it is done', async (action, method) => {
    for (const fails of [true, false]) {
      toast_store.setState({ toasts: [] });
      const calls = mount(rows, fails ? [method] : []);
      fireEvent.click(within(screen.getByRole('row', { name: 'money, not ranked' })).getByLabelText('Choose this row'));
      const bar = screen.getByRole('toolbar', { name: 'What to do with the picked keywords' });
      if (action === 'New tag') {
        fireEvent.change(within(bar).getByLabelText('New tag'), { target: { value: 'soon' } });
        fireEvent.click(within(bar).getByRole('button', { name: 'Add' }));
      } else fireEvent.click(within(bar).getByRole('button', { name: action }));
      await waitFor(() => expect(calls.map((c) => c[0])).toContain(method));
      if (fails) {
        await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain(GONE.message));
        expect(screen.getByRole('toolbar', { name: 'What to do with the picked keywords' })).toBeTruthy();
        expect(within(screen.getByRole('row', { name: 'money, not ranked' })).getByLabelText<HTMLInputElement>('Choose this row').checked).toBe(true);
      } else await waitFor(() => expect(screen.queryByRole('toolbar', { name: 'What to do with the picked keywords' })).toBeNull());
      cleanup();
    }
  });

  // A row of the engine's keyword table: 30 days, null for a day without a check, ranked 1 or 2
  // on the others (the devbridge's tracked data, with a missed day and a week before the first).
  it('the 30-day line leaves the days without a rank as gaps, not as the top place', () => {
    const trend = [...Array(24).fill(null), 2, 1, null, 1, 2, 1];
    const trend_row = row({
      addedBy: 'you', change: null, checkedAt: 1797706420, checking: false, country: 'us', failure: null,
      id: 1, keywordId: 1, note: '', platform: 'iphone', popularity: { state: 'not_covered' }, queryId: 1,
      rank: { rank: 1, state: 'ranked', total: 14 }, suggested: null, tags: [], text: 'breathing app', top: [], total: 14, translation: null, trend,
    });
    mount([trend_row]);
    const line = screen.getByRole('img', { name: '30 days of breathing app' });
    const runs = [...line.querySelectorAll('path')].map((p) => p.getAttribute('d')!);
    expect(runs).toHaveLength(2);
    // Rank 1 is drawn at the top and rank 2 at the bottom of the 18-pixel box; nothing else.
    const ys = new Set(runs.flatMap((d) => [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)].map((m) => Number(m[2]))));
    expect([...ys].sort()).toEqual([1, 17]);
  });

  // The table takes the place of its placeholder: its first frame draws the rows that fit in the
  // window below the placeholder's top, and the rest of the box once that frame is drawn. Without
  // a placeholder in the page (or one at the window's top) it draws a whole window of rows.
  it.each([
    ['below a placeholder 500 pixels down', 500, true, Math.ceil((768 - 500) / 45)],
    ['a placeholder no longer in the page', 500, false, Math.ceil(768 / 45)],
    ['a placeholder at the top', 0, true, Math.ceil(768 / 45)],
  ])('draws first only the rows that fit %s', async (_, top, attached, first) => {
    const many = Array.from({ length: 400 }, (_, i) => row({ id: 100 + i, queryId: 1000 + i, text: `word ${i}`, country: 'us', platform: 'iphone', tags: [], checkedAt: 100, top: [], rank: { state: 'ranked', rank: 1 + (i % 150), total: 200 } }));
    const placeholder = document.createElement('div');
    if (attached) document.body.append(placeholder);
    vi.spyOn(placeholder, 'getBoundingClientRect').mockReturnValue({ top } as DOMRect);
    render(table(answer_of(many), make_query_client(), placeholder));
    const drawn = () => screen.getAllByRole('row').length - 1;
    expect(window.innerHeight).toBe(768);
    expect(drawn()).toBe(first);
    expect(shown()[0]).toBe('word 0, rank 1');
    await waitFor(() => expect(drawn()).toBeGreaterThanOrEqual(Math.ceil(600 / 45)));
    placeholder.remove();
  });

  // The engine's answer comes again after each search it finishes; the query cache keeps the rows
  // that did not change as they were.
  it('a fresh answer draws again only the rows whose values changed', () => {
    const first = answer_of(rows);
    const client = make_query_client();
    const { rerender } = render(table(first, client));
    expect(shown()).toHaveLength(3);
    const drawn = vi.mocked(rules.spark_drawn);
    drawn.mockClear();
    const same = replaceEqualDeep(first, JSON.parse(JSON.stringify(first)));
    rerender(table(same, client));
    expect(drawn).not.toHaveBeenCalled();
    const next = JSON.parse(JSON.stringify(first));
    next.rows[2] = { ...next.rows[2], note: 'ask the team' };
    rerender(table(replaceEqualDeep(first, next), client));
    expect(drawn).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('row', { name: 'money, not ranked' }).querySelector('[aria-label="ask the team"]')).toBeTruthy();
  });
});
