import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen } from '../../test_mount';
import type { Product } from '../../../frame/answer_schemas';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { RatingsTab } from './RatingsTab';
import { ChartsTab } from '../charts/ChartsTab';
import type { AppCharts, AppRatings } from '../charts/chart_rules';
import { product, store_app } from '../../../test/products';
import { recorded, recorded_with } from '../../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const ios = store_app(10, 'Calmly: Sleep');
const play = store_app(11, 'Calmly', { store: 'play', key: 'calmly' });
const base: Product = product(1, 'Calmly', { countries: ['us', 'de'], keywords: 0, ios });

// The engine's recorded answers with this app's values.
const country = (more: object) => ({ ...recorded('app.ratings').countries[0], ...more });
const side = (app: unknown, rating: number, ratings: number, rivalId: number | null = null) => ({ ...recorded('sides')[0], rivalId, app, page: recorded_with('page', { app, info: { rating, ratings } }), play: null });
const ratings = (over: Partial<AppRatings> = {}): AppRatings => ({
  ...recorded('app.ratings'),
  total: 2474,
  from: '2026-12-17',
  newPerDay: [null, 3, 5],
  stars: null,
  countries: [
    country({ country: 'us', average: 4.504, count: 1237, gained: 8, trend: [4.4, 4.5] }),
    country({ country: 'de', average: 4.5, count: 0, gained: null, trend: [null, 4.5] }),
  ],
  ...over,
});

function mount(tab: 'ratings' | 'charts', product: Product, answer: (m: string, a: Record<string, unknown>) => unknown) {
  const Screen = tab === 'ratings' ? RatingsTab : ChartsTab;
  return mount_screen(() => <Screen product={product} />, { boot: boot_answer([product]), path: `/app/1/${tab}`, route: '/app/$id/$tab', answer });
}

describe('the ratings tab', () => {
  it('shows one store with its countries and the hint about competitors', async () => {
    const { calls } = mount('ratings', base, (m) => (m === 'app.ratings' ? ratings() : m === 'sides' ? [side(ios, 4.5, 1237)] : null));
    await screen.findByText('ratings in your 2 countries');
    expect(calls.find((c) => c.method === 'app.ratings')!.args).toEqual({ app: 10, countries: ['us', 'de'], days: 30 });
    const us = screen.getByRole('row', { name: /United States/ });
    expect(within(us).getByText('+8')).toBeTruthy();
    expect(within(us).getByRole('img', { name: 'Average over 30 days' })).toBeTruthy();
    const de = screen.getByRole('row', { name: /Germany/ });
    expect(within(de).getByText('None yet')).toBeTruthy();
    expect(within(de).getByText('History starts today')).toBeTruthy();
    await screen.findByText('Competitors show here once their store page is read.');
  });

  it('names the one country of a product', async () => {
    mount('ratings', { ...base, countries: ['de'] }, (m) => (m === 'app.ratings' ? ratings({ countries: [ratings().countries[1]] }) : []));
    await screen.findByText('ratings in Germany');
  });

  it('sets both stores side by side and reads 4.50 against 4.504 as the same', async () => {
    const both = { ...base, play };
    ui_store.setState({ ...UI_START, stores: { '1': ['ios', 'play'] } });
    mount('ratings', both, (m, a) => {
      if (m !== 'app.ratings') return [];
      if (a.app === 11) return ratings({ total: 900, countries: [country({ country: 'us', average: 4.5, count: 900 }), country({ country: 'de', average: 4.3, count: 900 })], stars: [5, 4, 3, 2, 1] });
      return ratings({ countries: [country({ country: 'us', average: 4.504, count: 1237 }), country({ country: 'de', average: 4.5, count: 10 })] });
    });
    const us = (await screen.findAllByRole('row', { name: /United States/ }))[0];
    expect(within(us).getByText('The same')).toBeTruthy();
    expect(within(screen.getByRole('row', { name: /Germany/ })).getByText('0.20 lower')).toBeTruthy();
    expect(screen.getByText('Google gives the average per country, but one count for the whole world.')).toBeTruthy();
    expect(screen.queryByText('Against competitors')).toBeNull();
  });

  // The App Store half of a product of one country, on the engine's answer for Calmly in the
  // devbridge's tracked data.
  it('names the one country of a product on both stores', async () => {
    const recorded: AppRatings = {
      countries: [{ average: 4.1, count: 1237, country: 'us', gained: null, trend: [...Array(29).fill(null), 4.1] }],
      from: '2026-11-20',
      newPerDay: Array(30).fill(null),
      stars: null,
      total: 1237,
    };
    ui_store.setState({ ...UI_START, stores: { '1': ['ios', 'play'] } });
    mount('ratings', { ...base, countries: ['us'], play }, (m) => (m === 'app.ratings' ? recorded : []));
    const half = (await screen.findByRole('heading', { name: 'App Store' })).closest('section')!;
    await waitFor(() => expect(half.textContent).toContain('1,237 ratings in United States'));
  });

  it('sets the apps against each other and opens a competitor', async () => {
    const product = { ...base, rivals: [{ id: 7, name: 'Hush', ios: store_app(20, 'Hush Sounds'), play: null }] };
    const { router } = mount('ratings', product, (m) =>
      m === 'app.ratings'
        ? ratings()
        : m === 'sides'
          ? [
              side(ios, 4.5, 100),
              side(product.rivals[0].ios, 4.1, 400, 7),
            ]
          : null,
    );
    fireEvent.click(await screen.findByRole('button', { name: /Hush/ }));
    await waitFor(() => expect(router.state.location.href).toBe('/app/1/rival/7?tab=ratings'));
  });
});

const chart_country = (more: object) => ({ ...recorded('app.charts').countries[0], ...more });
const charts = (over: Partial<AppCharts> = {}): AppCharts => ({
  ...recorded('app.charts'),
  lines: [
    { kind: 'free', points: [0, 0], now: null, checked: true },
    { kind: 'paid', points: [null, null], now: null, checked: true },
    { kind: 'grossing', points: [null, null], now: null, checked: true },
  ],
  from: '2026-12-18',
  category: '6013',
  categoryName: 'Health & Fitness',
  categories: [{ id: '6013', name: 'Health & Fitness' }, { id: '6017', name: 'Education' }],
  paidApp: false,
  countries: [
    chart_country({ country: 'us', free: null, paid: null, grossing: null, checked: true }),
    chart_country({ country: 'de', free: 4, paid: null, grossing: null, freeChange: 2, checked: true }),
  ],
  around: [],
  ...over,
});

describe('the charts tab', () => {
  it('says the store page is being read while the category is unknown', async () => {
    mount('charts', base, () => null);
    await screen.findByText('The store page is being read');
    expect(screen.getByText('Its category decides which charts are followed.')).toBeTruthy();
  });

  it('says a checked app is not in the top 100, and a country click makes it the shown one', async () => {
    const { calls } = mount('charts', base, () => charts());
    await screen.findByText('Not in the top 100 of Health & Fitness in United States. Apple shows the first 100 places.');
    expect(within(screen.getByRole('row', { name: /United States/ })).getByText('Not in the top 100')).toBeTruthy();
    expect(screen.getByText('No place in this chart')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Germany' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'app.charts' && c.args.country === 'de')).toBe(true));
    fireEvent.click(screen.getByRole('button', { name: 'Category: Health & Fitness' }));
    fireEvent.click(await screen.findByRole('option', { name: 'Education' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'app.charts' && c.args.category === '6017')).toBe(true));
  });

  it('waits for the first read of the charts', async () => {
    const unread = charts({ lines: charts().lines.map((l) => ({ ...l, checked: false })), countries: [chart_country({ country: 'us', free: null, paid: null, grossing: null, checked: false })] });
    mount('charts', base, () => unread);
    await screen.findByText('Read once a day. The line starts after the first time.');
    expect(within(screen.getByRole('row', { name: /United States/ })).getByText('Waiting')).toBeTruthy();
  });
});
