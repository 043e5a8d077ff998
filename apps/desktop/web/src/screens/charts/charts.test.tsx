import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen, product } from '../test_mount';
import { store_app } from '../../test/products';
import { recorded, recorded_with } from '../../test/recorded';
import { ui_store, UI_START } from '../../frame/ui_store';
import type { StoreApp } from '../../frame/answer_schemas';
import { ChartsScreen } from './ChartsScreen';
import { category_label, mover_detail, own_apps, own_heading, picker_columns, type ChartMovers, type ChartSnapshot, type ChartsView } from './charts_model';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const app = (id: number, more: Partial<StoreApp> = {}): StoreApp => store_app(id, `App ${id}`, more);
// The engine's recorded free chart with `n` apps from `from` on.
const snapshot = (n: number, from = 1): ChartSnapshot => ({ ...recorded('charts').free, apps: Array.from({ length: n }, (_, i) => ({ rank: i + 1, app: app(from + i), ratings: null })), median: 1234 });
const date = (d: string) => `on ${d}`;

describe('chart rules', () => {
  it.each([
    ['6007', 'Productivity'],
    ['7016', 'Games, Sports'],
    ['6014', 'Games'],
    ['9999', 'Category'],
  ])('category %s reads %s', (id, label) => {
    expect(category_label(id)).toBe(label);
  });

  it('search "sport" finds Sports in both columns without All games; "gam" shows Games that chooses', () => {
    const sport = picker_columns(' Sport', false, []);
    expect(sport.all.map((e) => e.id)).toEqual(['6004']);
    expect(sport.games?.map((e) => [e.id, e.label])).toEqual([['7016', 'Sports']]);
    const gam = picker_columns('gam', false, []);
    expect(gam.all).toEqual([{ id: '6014', label: 'Games', opensGames: false }]);
    expect(gam.games).toEqual([]);
    const plain = picker_columns('', false, []);
    expect(plain.games).toBeNull();
    expect(plain.all.find((e) => e.id === '6014')?.opensGames).toBe(true);
    expect(picker_columns('', true, []).games?.[0]).toEqual({ id: '6014', label: 'All games' });
  });

  it('lists "Your apps" by category order with the product as hint, only without search', () => {
    const ps = [product(1, 'Notes', { ios: app(10, { category: 'Productivity' }) }), product(2, 'Books', { ios: app(20, { category: 'Books' }) })];
    expect(picker_columns('', false, ps).yours).toEqual([
      { id: '6018', label: 'Books', hint: 'Books' },
      { id: '6007', label: 'Productivity', hint: 'Notes' },
    ]);
    expect(picker_columns('p', false, ps).yours).toEqual([]);
  });

  it.each([
    ['one charted', [product(1, 'Notes', { ios: app(3) })], 'Notes is 3'],
    ['two charted', [product(1, 'Notes', { ios: app(3) }), product(2, 'Pad', { ios: app(1) })], 'Pad is 1, Notes is 3'],
    ['one not charted', [product(1, 'Notes', { ios: app(99) })], 'Notes is not here'],
    ['two not charted', [product(1, 'Notes', { ios: app(98) }), product(2, 'Pad', { ios: app(99) })], 'None of your apps is here'],
    ['Google Play only', [product(1, 'Notes', { ios: null, play: app(3, { store: 'play' }) })], null],
  ])('heading with %s', (_, ps, text) => {
    expect(own_heading(snapshot(5), own_apps(ps))).toBe(text);
  });

  it.each([
    ['up', { before: 20, now: 5 }, 'Up 15, from 20'],
    ['down', { before: 5, now: 20 }, 'Down 15, from 5'],
    ['gone', { before: 7, now: null }, 'Was 7'],
    ['new', { released: '2026-12-18' }, 'New app, out this day'],
    ['new', { released: '2026-12-17' }, 'New app, out 1 day ago'],
    ['new', { released: '2026-11-18' }, 'New app, out 30 days ago'],
    ['new', { released: '2026-11-17' }, 'Out since on 2026-11-17'],
    ['new', { released: null }, 'Not in the list before'],
  ] as const)('%s %j reads %s', (group, m, text) => {
    expect(mover_detail(group, { app: app(1), now: null, before: null, released: null, ...m }, '2026-12-18', date)).toBe(text);
  });
});

function show(answer: (m: string, a: Record<string, unknown>) => unknown, products = [product(1, 'Notes', { ios: app(3) })]) {
  return mount_screen(ChartsScreen, { boot: boot_answer(products, { settings: { onboarded: true, country: 'de' } as never }), answer, path: '/charts' });
}

describe('charts screen', () => {
  it('first visit asks the settings country and Productivity; 100 apps show 50 and "Show all 100"', async () => {
    const view: ChartsView = recorded_with('charts', { free: snapshot(100), grossing: { ...snapshot(50, 200), kind: 'grossing' }, paid: null, waiting: false });
    const { calls } = show((m) => (m === 'charts' ? view : null));
    await screen.findByText('Notes is 3');
    const free = screen.getByRole('region', { name: 'Top free' });
    expect(calls.find((c) => c.method === 'charts')?.args).toEqual({ country: 'de', category: '6007' });
    expect(within(free).getAllByRole('listitem')).toHaveLength(50);
    expect(within(free).getByText('Notes is 3')).toBeTruthy();
    // The own app's row offers no way to add it as a competitor.
    expect(within(free).queryByRole('button', { name: 'Add App 3 as a competitor' })).toBeNull();
    expect(within(free).getByRole('button', { name: 'Add App 4 as a competitor' })).toBeTruthy();
    fireEvent.click(within(free).getByRole('button', { name: 'Show all 100' }));
    expect(within(free).getAllByRole('listitem')).toHaveLength(100);
    const grossing = screen.getByRole('region', { name: 'Top grossing' });
    expect(within(grossing).queryByRole('button', { name: /Show all/ })).toBeNull();
    expect(within(screen.getByRole('region', { name: 'Top paid' })).getByText('Apple returned no list')).toBeTruthy();
  });

  it('the movers view notes days read and details each group', async () => {
    const entry = (kind: 'free' | 'grossing' | 'paid'): ChartMovers => ({
      kind,
      from: '2026-12-12',
      to: '2026-12-18',
      daysRead: 3,
      up: kind === 'free' ? [{ app: app(5), now: 2, before: 9, released: null }] : [],
      new: [],
      down: [],
      gone: [],
    });
    const { calls } = show((m) => (m === 'charts' ? recorded_with('charts', { free: null, grossing: null, paid: null, waiting: false }) : m === 'charts.movers' ? [entry('free'), entry('grossing'), entry('paid')] : null));
    await screen.findByRole('region', { name: 'Top free' });
    expect(calls.some((c) => c.method === 'charts.movers')).toBe(false);
    fireEvent.click(screen.getByRole('tab', { name: 'This week' }));
    await screen.findByText('Up 7, from 9');
    expect(screen.getAllByText('Read on 3 days of the last 7. Places in between are not known.')).toHaveLength(3);
    expect(screen.getAllByText('Nothing moved.')).toHaveLength(2);
  });

  it('choosing a category by search keeps it for the next visit', async () => {
    const { calls } = show((m) => (m === 'charts' ? recorded_with('charts', { free: null, grossing: null, paid: null, waiting: false }) : null));
    fireEvent.click(await screen.findByRole('button', { name: 'Category: Productivity' }));
    fireEvent.change(screen.getByLabelText('Search categories'), { target: { value: 'sport' } });
    fireEvent.click(within(screen.getByRole('listbox', { name: 'Games' })).getByRole('option', { name: /Sports/ }));
    await waitFor(() => expect(calls.filter((c) => c.method === 'charts').at(-1)?.args).toEqual({ country: 'de', category: '7016' }));
    expect(ui_store.getState().chartsCategory).toBe('7016');
    expect(screen.getByRole('button', { name: 'Category: Games, Sports' })).toBeTruthy();
  });
});
