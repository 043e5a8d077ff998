import { afterEach, describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen } from '../../test_mount';
import type { Product } from '../../../frame/answer_schemas';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { SummaryTab } from './SummaryTab';
import { product, store_app } from '../../../test/products';
import { recorded, recorded_with } from '../../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const ios = store_app(10, 'Calmly: Sleep');
const play = store_app(11, 'Calmly', { store: 'play', key: 'calmly' });
const base: Product = product(1, 'Calmly', { keywords: 62, ios });

const info = { name: 'Calmly: Sleep', subtitle: 'Breathe', rating: 4.5, ratings: 100, screenshots: [], languages: ['EN'], description: 'Calm.', updated: '2026-12-01T08:00:00Z' };

// The engine's recorded answers with this app's values.
function answer(over: Record<string, unknown> = {}) {
  return (m: string, a: Record<string, unknown>) => {
    if (m in over) return typeof over[m] === 'function' ? (over[m] as (a: unknown) => unknown)(a) : over[m];
    if (m === 'page') return recorded_with('page', { app: a.app === 11 ? play : ios, country: 'us', info: a.app === 11 ? { ...info, store: 'play', name: 'Calmly', installs: '1,000+' } : info });
    if (m === 'app.charts')
      return recorded_with('app.charts', {
        lines: [
          { kind: 'free', points: [0, null], now: null, checked: true },
          { kind: 'grossing', points: [null, null], now: null, checked: true },
        ],
        from: '2026-12-18',
        category: '6013',
        categoryName: 'Health & Fitness',
        categories: [],
        paidApp: false,
        countries: [{ ...recorded('app.charts').countries[0], country: 'us', free: null, paid: null, grossing: null, checked: true }],
        around: [],
      });
    if (m === 'app.ratings') return recorded_with('app.ratings', { total: 100, from: '2026-12-18', newPerDay: [null, null], stars: null, countries: [{ ...recorded('app.ratings').countries[0], country: 'us', average: 4.5, count: 100 }] });
    if (m === 'spread') return [{ ...recorded('spread')[0], keywords: 62, first: 60, top: 2, ranked: 0, out: 0, waiting: 0 }];
    return [];
  };
}

function mount(product: Product, over: Record<string, unknown> = {}) {
  return mount_screen(() => <SummaryTab product={product} />, { boot: boot_answer([product]), path: '/app/1/summary', route: '/app/$id/$tab', answer: answer(over) });
}

describe('the summary tab', () => {
  it('shows the App Store form: not in the top 100, and the keyword tiles at a scale of 3', async () => {
    const { calls } = mount(base);
    await screen.findByText('Not in the top 100 of Health & Fitness in United States.');
    expect(calls.find((c) => c.method === 'app.charts')!.args).toMatchObject({ app: 10, days: 30 });
    await screen.findByText('62 of 62 ranked');
    const squares = [...document.querySelectorAll('.su-tiles__squares')].map((e) => e.children.length);
    expect(squares).toEqual([20, 1, 0, 0]);
    expect(screen.getByRole('tooltip').textContent).toBe('One tile is 3 keywords');
    await screen.findByText('Nothing changed. Releases, chart moves, ratings and keywords show here from the second day on.');
    // The happenings take the chart's category once it is known.
    await waitFor(() => expect(calls.filter((c) => c.method === 'happenings').at(-1)?.args).toEqual({ product: 1, app: 10, countries: ['us'], category: '6013', days: 7 }));
  });

  it('shows the Google Play form for a product with only a Google Play app, whatever was chosen before', async () => {
    ui_store.setState({ ...UI_START, stores: { '1': ['ios'] } });
    const { calls } = mount({ ...base, ios: null, play });
    await screen.findByText('Ratings on Google Play');
    await screen.findByText('Needs two days of checks.');
    expect(screen.getByText('installs, as Google shows it')).toBeTruthy();
    expect(calls.some((c) => c.method === 'app.charts')).toBe(false);
    // The store toggle's button is there; the button to the App Store page is not.
    expect(screen.getAllByRole('button', { name: 'App Store' })).toHaveLength(1);
  });

  it('sets both store pages side by side with their limits', async () => {
    ui_store.setState({ ...UI_START, stores: { '1': ['ios', 'play'] } });
    mount({ ...base, play });
    await screen.findByText('Dark: only in this store');
    await screen.findByText('Apple does not show installs');
    expect(screen.getByText('1,000+ installs, as Google shows it')).toBeTruthy();
    // "Calmly: Sleep" against the App Store's 30, "Calmly" against Google Play's 30; subtitles against 30 and 80.
    expect(screen.getByText('13 of 30')).toBeTruthy();
    expect(screen.getByText('6 of 30')).toBeTruthy();
    expect(screen.getByText('7 of 80')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^How far back/ })).toBeNull();
  });

  it('shows a product that is not out yet from its draft', async () => {
    mount(
      { ...base, ios: null, keywords: 0 },
      { draft: recorded_with('draft', { draft: { fields: { name: 'Hush', subtitle: '', keywords: 'sleep,calm' } }, versions: [] }), idea: recorded_with('idea', { rows: [] }) },
    );
    await screen.findByText('Hush');
    expect(screen.getByText('No subtitle yet')).toBeTruthy();
    expect(screen.getByText('10 of 100')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'It is out, connect it' })).toBeTruthy();
    await screen.findByRole('button', { name: 'Add keywords' });
  });
});
