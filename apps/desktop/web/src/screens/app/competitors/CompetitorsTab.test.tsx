import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { mount_screen, boot_answer, product } from '../../test_mount';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { toast_store } from '../../../kit/Toasts';
import type { Product } from '../../../frame/answer_schemas';
import { CompetitorsTab } from './CompetitorsTab';
import { RivalPage } from '../rival/RivalPage';
import { store_app } from '../../../test/products';
import { recorded, recorded_with, script_recordings } from '../../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
  toast_store.setState({ toasts: [] });
});

const app = (id: number, name: string, store: 'ios' | 'play' = 'ios') => store_app(id, name, { store, developer: 'Dev ' + name, icon: null });
const calmly: Product = product(1, 'Calmly', {
  countries: ['us', 'de'],
  rivals: [
    { id: 7, name: 'Breathwork', ios: app(70, 'Breathwork Daily'), play: null },
    { id: 8, name: 'Sleepy', ios: app(80, 'Sleepy'), play: null },
  ],
});
const pop = (v: number) => ({ state: 'known', value: v });
// The engine's recorded shared keywords with these places (0: not in the results).
const shared_row = (more: object) => ({ ...recorded('shared')[0], ...more });
const shared: Record<number, unknown[]> = {
  70: [
    shared_row({ queryId: 1, text: 'breathing app', country: 'us', popularity: pop(40), tracked: true, mine: 50, theirs: 0 }),
    shared_row({ queryId: 2, text: 'sleep timer', country: 'us', popularity: pop(60), tracked: true, mine: 9, theirs: 3 }),
    shared_row({ queryId: 3, text: 'calm', country: 'us', popularity: { state: 'none' }, tracked: false, mine: 0, theirs: 4 }),
  ],
  80: [
    // Not checked for this one: the engine has no row of it.
    shared_row({ queryId: 1, text: 'breathing app', country: 'us', popularity: pop(40), tracked: true, mine: 50, theirs: 60 }),
  ],
};

function mount(screenFn: () => React.ReactNode, path: string, route: string, more: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return mount_screen(screenFn, {
    boot: boot_answer([calmly]),
    path,
    route,
    answer: (method, args) => {
      if (more[method]) return more[method](args);
      if (method === 'shared') return shared[args.theirs as number] ?? [];
      if (method === 'sides') return [];
      if (method === 'page') return null;
      return null;
    },
  });
}

describe('competitors tab', () => {
  // The engine's answers in the devbridge's tracked data: the apps Apple shows beside Calmly, and
  // `shared` for Breathwork Daily, 1st and 2nd on the two tracked keywords; the `idea`'s six
  // `meet` apps leave it out.
  it('counts the top-10 places of each similar app from its own shared answer, a dash while unknown', async () => {
    const store = (id: number, name: string, developer: string) => ({ category: 'Health & Fitness', developer, icon: null, id, key: String(1450000 + id), name, store: 'ios' });
    const similar = [store(16, 'Calm Habit Tracker', 'Streak Co'), store(7, 'Breathwork Daily', 'Oxygen Apps'), store(15, 'Sleep Timer Pro', 'Night Owl')];
    const two_shared = [
      shared_row({ country: 'us', mine: 2, queryId: 3, text: 'sleep timer', theirs: 1, tracked: true }),
      shared_row({ country: 'us', mine: 1, queryId: 1, text: 'breathing app', theirs: 2, tracked: true }),
    ];
    const meet = [10, 9, 8, 6, 5, 4].map((id) => ({ app: store(id, `Helper ${id}`, 'Filler Studio'), ratings: 1237, keywords: 2 }));
    const released = { ...calmly, ios: app(1, 'Calmly: Breathe and Sleep') };
    mount(() => <CompetitorsTab product={released} />, '/app/1/competitors', '/app/$id/$tab', {
      page: () => recorded_with('page', { app: released.ios, similar, byDeveloper: [], info: { name: 'Calmly' } }),
      idea: () => recorded_with('idea', { rows: [], meet }),
      shared: (a) => {
        if (a.theirs === 7) return two_shared;
        if (a.theirs === 16) return [];
        throw { code: 'STORE_UNAVAILABLE', message: 'The store is not reachable.' };
      },
    });
    const line = async (name: string) => (await screen.findByText(name)).closest('li')!;
    fireEvent.click(await screen.findByRole('tab', { name: 'Similar apps' }));
    await waitFor(async () => expect((await line('Breathwork Daily')).textContent).toContain('In the top 10 for 2 of your keywords'));
    expect((await line('Calm Habit Tracker')).textContent).toContain('In the top 10 for 0 of your keywords');
    await waitFor(async () => expect((await line('Sleep Timer Pro')).textContent).toContain('In the top 10 for – of your keywords'));
  });

  it('merges the ranks of every competitor, bolds the best place and counts where you are ahead', async () => {
    mount(() => <CompetitorsTab product={calmly} />, '/app/1/competitors?tab=ranks', '/app/$id/$tab');
    const table = await screen.findByRole('table', { name: 'Keyword ranks' });
    await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(3));
    const [first, second] = within(table)
      .getAllByRole('row')
      .slice(1)
      .map((r) => within(r).getAllByRole('cell').map((c) => c.textContent));
    // The more popular keyword first; "Not in results" against a rank of 50 counts as ahead.
    expect(first).toEqual(['sleep timer', '60', '9', '3', 'Not checked']);
    expect(second).toEqual(['breathing app', '40', '50', 'Not in results', '60']);
    expect(within(table).getByText('3').tagName).toBe('B');
    expect(within(table).getByText('50').tagName).toBe('B');
    expect(within(table).getAllByText(/^You ahead on \d$/).map((e) => e.textContent)).toEqual(['You ahead on 1', 'You ahead on 1']);
    expect(screen.getByText(/^2 keywords\. A bold number/)).toBeTruthy();
  });

  it('opens on Numbers with both stores chosen and no tab asked for', async () => {
    const both = { ...calmly, play: app(11, 'Calmly', 'play') };
    ui_store.setState({ ...UI_START, stores: { 1: ['ios', 'play'] } });
    mount_screen(() => <CompetitorsTab product={both} />, {
      boot: boot_answer([both]),
      answer: (method) =>
        method === 'sides'
          ? [{ ...recorded('sides')[0], rivalId: null, app: both.ios, page: recorded_with('page', { app: both.ios, info: { rating: 4.5, ratings: 10 } }), play: recorded_with('page', { app: both.play, info: { store: 'play', rating: 4.504, ratings: 20 } }), shared: 0, ahead: 0, ratingsMonth: null, ratingsYear: null, releases: 0, watchedDays: 0, charts: [] }]
          : null,
    });
    expect((await screen.findByRole('tab', { name: 'Numbers' })).getAttribute('aria-selected')).toBe('true');
    expect(screen.queryByRole('tab', { name: 'Screenshots' })).toBeNull();
    expect(screen.queryByRole('tab', { name: 'Similar apps' })).toBeNull();
    const table = await screen.findByRole('table', { name: 'Both stores' });
    expect(within(table).getByText('The same')).toBeTruthy();
  });

  it('offers the apps met most often while the product has no competitor, and adds the picked ones one after the other', async () => {
    const lonely = { ...calmly, rivals: [] };
    const added: unknown[] = [];
    mount_screen(() => <CompetitorsTab product={lonely} />, {
      boot: boot_answer([lonely]),
      answer: (method, args) => {
        if (method === 'idea') return recorded_with('idea', { rows: [], meet: [{ app: calmly.ios, ratings: 5, keywords: 9 }, { app: app(70, 'Breathwork Daily'), ratings: 1200, keywords: 3 }, { app: app(80, 'Sleepy'), ratings: null, keywords: 2 }] });
        if (method === 'rival.add') {
          added.push(args.app);
          if (args.app === 70) throw { code: 'CONFLICT', message: 'no' };
          return recorded_with('rival.add', { id: 1 });
        }
        return [];
      },
    });
    await screen.findByText('These apps show up for the most of your keywords. Pick the ones that matter.');
    expect(screen.queryByRole('checkbox', { name: 'Calmly' })).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Breathwork Daily' }));
    expect(screen.getByRole('button', { name: 'Add as a competitor' })).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Sleepy' }));
    expect(screen.getByText('2 apps picked')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add as competitors' }));
    // The first one fails and is skipped; the second is still added.
    await waitFor(() => expect(added).toEqual([70, 80]));
  });

  // The engine's recorded answers of an app with no competitor whose two keywords meet 17 apps:
  // each call is answered as the engine answered the same arguments.
  it('lists up to 20 of the apps met most often, without the app itself', async () => {
    const recordings = script_recordings('who_to_compete');
    const drift = (recordings.find((r) => r.method === 'library')!.answer as { products: Product[] }).products[0];
    const calls: unknown[] = [];
    mount_screen(() => <CompetitorsTab product={drift} />, {
      boot: boot_answer([drift]),
      answer: (method, args) => {
        if (method !== 'idea') return [];
        calls.push(args);
        const same = recordings.find((r) => r.method === 'idea' && JSON.stringify(r.args) === JSON.stringify(args));
        if (!same) throw { code: 'VALIDATION_FAILED', message: 'Something in that request was not right.' };
        return structuredClone(same.answer);
      },
    });
    await screen.findByText('These apps show up for the most of your keywords. Pick the ones that matter.');
    const met = (recorded('idea meet 20').meet as { app: { name: string } }[]).map((m) => m.app.name).filter((name) => name !== 'Drift: Sleep Sounds');
    expect(met).toHaveLength(16);
    // In the engine's order, each with its own checkbox.
    const items = screen.getAllByRole('listitem');
    expect(items.map((li) => li.querySelector('.a-check + * + div > div')?.textContent ?? li.textContent)).toEqual(met);
    for (const name of met) expect(screen.getByRole('checkbox', { name })).toBeTruthy();
    expect(calls).toEqual([{ id: 1, country: 'us', meet: 20 }]);
    const line = screen.getByRole('checkbox', { name: 'Sleep Cycle' }).closest('li')!;
    expect(line.textContent).toContain('Cycle AB · 91,000 ratings');
    expect(line.textContent).toContain('In the top 10 for 1 of your keywords');
  });
});

describe('competitor page', () => {
  it('tells when Apple gives no developer to follow, and removes the competitor', async () => {
    const { calls, router } = mount(() => <RivalPage />, '/app/1/rival/7', '/app/$id/rival/$rival', {
      developers: () => [],
      'developer.watch': () => null,
      'page.changes': () => [],
      'app.ratings': () => recorded_with('app.ratings', { countries: [] }),
      'suggest.brands': () => [],
      'rival.delete': () => recorded('rival.delete'),
    });
    await screen.findByRole('heading', { level: 1, name: 'Breathwork' });
    expect(screen.getByText('Competitor of Calmly')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Follow the developer' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Apple gives no developer for this app'));
    expect(calls.find((c) => c.method === 'developer.watch')?.args).toEqual({ product: 1, app: 70 });
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Remove competitor' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Breathwork is no longer a competitor'));
    expect(calls.find((c) => c.method === 'rival.delete')?.args).toEqual({ id: 7 });
    await waitFor(() => expect(router.state.location.pathname).toBe('/app/1/competitors'));
  });

  // `app.reviews` in the form of the engine's review page (rows, total, average, stars, since,
  // versions, topics).
  it('lists its reviews with the country select, the export and the notes beside them', async () => {
    const review = { id: 5, appId: 70, country: 'de', stars: 2, title: 'Zu laut', body: 'Die Töne sind zu laut.', version: '2.4.1', at: 1797700000, lang: 'de', topics: [], isNew: false };
    const page = { rows: [review], total: 1, average: 2, stars: [0, 1, 0, 0, 0], since: '2026-12-01', versions: [{ version: '2.4.1', count: 1, average: 2 }], topics: [] };
    const { calls, shells } = mount(() => <RivalPage />, '/app/1/rival/7?tab=reviews', '/app/$id/rival/$rival', {
      'app.reviews': () => page,
      'app.reviewsWaiting': () => 0,
      developers: () => [],
      'page.changes': () => [],
    });
    await screen.findByText('Die Töne sind zu laut.');
    expect(screen.getByText('The App Store gives the last 500 written reviews in each country.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Country/ }));
    fireEvent.click(await screen.findByRole('option', { name: /Germany/ }));
    await waitFor(() => expect(calls.filter((c) => c.method === 'app.reviews').at(-1)!.args).toMatchObject({ app: 70, filter: { country: 'de' } }));
    await waitFor(() => expect(within(screen.getByRole('complementary', { name: 'Numbers' })).getByText(/in Germany/)).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(shells.some((c) => c.method === 'save_file')).toBe(true));
  });

  it('opens the charts of its App Store app, and sets its two store pages side by side when both stores are chosen', async () => {
    const two = { ...calmly, rivals: [{ id: 7, name: 'Breathwork', ios: app(70, 'Breathwork Daily'), play: app(71, 'Breathwork Daily', 'play') }] };
    const pages: unknown[] = [];
    mount_screen(() => <RivalPage />, {
      boot: boot_answer([two]),
      path: '/app/1/rival/7',
      route: '/app/$id/rival/$rival',
      answer: (method, args) => {
        if (method === 'page') {
          pages.push(args.app);
          return recorded_with('page', { app: args.app === 71 ? two.rivals[0].play : two.rivals[0].ios, country: 'us', info: { name: args.app === 71 ? 'Breathwork for Android' : 'Breathwork Daily' } });
        }
        return method === 'app.charts' ? null : method === 'app.ratings' ? recorded('app.ratings') : [];
      },
    });
    await screen.findByRole('heading', { level: 1, name: 'Breathwork' });
    fireEvent.click(screen.getByRole('tab', { name: 'Charts' }));
    await screen.findByText('The store page is being read');
    fireEvent.click(screen.getByRole('tab', { name: 'Summary' }));
    fireEvent.click(screen.getByRole('button', { name: 'Google Play' }));
    await waitFor(() => expect(pages).toContain(71));
    await screen.findByText('Breathwork for Android');
  });

  it('shows who is ahead on each keyword of both', async () => {
    mount(() => <RivalPage />, '/app/1/rival/7', '/app/$id/rival/$rival', { 'page.changes': () => [], 'app.ratings': () => recorded('app.ratings'), developers: () => [], 'suggest.brands': () => [] });
    const table = await screen.findByRole('table', { name: 'Your keywords, both ranks' });
    expect(screen.getByText('Calmly is ahead on 1, Breathwork on 1')).toBeTruthy();
    expect(within(table).getAllByRole('row')).toHaveLength(3);
    // It ranks for "calm", which is not tracked: offered to add.
    expect(screen.getByRole('button', { name: 'Add calm' })).toBeTruthy();
  });
});
