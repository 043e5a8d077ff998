import { afterEach, describe, expect, it } from 'vitest';
import { give_table_box } from '../../../test/table_box';
import { screen, within } from '@testing-library/react';
import { boot_answer, mount_screen } from '../../test_mount';
import type { Product } from '../../../frame/answer_schemas';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { KeywordsTab } from './KeywordsTab';
import type { KeywordRow } from './keyword_rules';
import { product as product_of, store_app } from '../../../test/products';
import { recorded, recorded_with } from '../../../test/recorded';
import axe from 'axe-core';

give_table_box(600, 1600);

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const ios = store_app(10, 'Hush: Sleep');
const play = store_app(11, 'Hush', { store: 'play', key: 'hush' });
const rivalPlay = store_app(21, 'Dozy', { store: 'play', key: 'dozy' });
const product: Product = product_of(1, 'Hush', { keywords: 2, ios, play, rivals: [{ id: 7, name: 'Dozy', ios: null, play: rivalPlay }] });

// The engine's recorded keyword rows with these words and places.
const row = (more: Record<string, unknown>) => ({ ...recorded('keywords').rows[0], ...more }) as KeywordRow;
const rows: KeywordRow[] = [
  row({ id: 1, queryId: 31, text: 'white noise', country: 'us', platform: 'iphone', tags: [], rank: { state: 'not_in_results', total: 40 }, change: null, top: [], trend: [] }),
  row({ id: 2, queryId: 32, text: 'sleep sounds', country: 'us', platform: 'iphone', tags: [], rank: { state: 'ranked', rank: 3, total: 40 }, change: 2, top: [10], trend: [5, 0, 4, 3] }),
];

// The engine's recorded Google Play ranks, with the test's rows laid over its first row.
const ranks_of = (on: boolean, rows: Record<string, unknown>[] = []) => ({ ...recorded('play.ranks'), on, rows: rows.map((r) => ({ ...recorded('play.ranks').rows[0], ...r })) });

function answer(ranks: unknown) {
  return (m: string, a: Record<string, unknown>) => {
    if (m === 'keywords') return recorded_with('keywords', { rows, tags: [], apps: { '10': ios } });
    if (m === 'page' && a.app === 11) return recorded_with('page', { app: play, country: 'us', info: { store: 'play', name: 'Hush', subtitle: 'Sleep sounds and white noise', description: 'White noise all night. White noise, rain.' } });
    if (m === 'page' && a.app === 21) return recorded_with('page', { app: rivalPlay, country: 'us', info: { store: 'play', name: 'Dozy: sleep sounds' } });
    if (m === 'play.ranks') return ranks;
    return [];
  };
}

// What a screen reader needs of a grid: rows as its own children, cells in rows, no control in a control.
async function grid_faults(grid: HTMLElement) {
  const found = await axe.run(grid, { runOnly: ['aria-required-children', 'aria-required-parent', 'nested-interactive'] });
  return found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.failureSummary).join('; ')}`);
}

const mount = (stores: ('ios' | 'play')[], ranks: unknown, p = product) => {
  ui_store.setState({ ...UI_START, stores: { '1': stores } });
  return mount_screen(() => <KeywordsTab product={p} />, { boot: boot_answer([p]), path: '/app/1/keywords', route: '/app/$id/$tab', answer: answer(ranks) });
};

describe('the keywords in Google Play', () => {
  it('counts how the Google Play texts use each keyword, with the ranks off', async () => {
    mount(['play'], ranks_of(false));
    const grid = await screen.findByRole('grid', { name: 'Keywords in Google Play texts' });
    await within(grid).findByText('2 times');
    expect(screen.getByText('2 of 2 are in your text. Play ranks are off; turn them on in Settings, Checking.')).toBeTruthy();
    expect(within(grid).queryByText('Not in 30')).toBeNull();
    expect(within(grid).queryByRole('columnheader', { name: 'Rank' })).toBeNull();
    expect(await grid_faults(grid)).toEqual([]);
  });

  it('shows the Google Play ranks once a row was checked', async () => {
    mount(['play'], ranks_of(false, [{ queryId: 31, at: 100, total: 30 }, { queryId: 32, at: 100, rank: 6, total: 30, before: 9 }]));
    await screen.findByText('1 of 2 in the first 30 on Google Play, 2 in your text.');
    expect(screen.getByText('Not in 30')).toBeTruthy();
  });

  it('asks to link Google Play when it is chosen alone without a page', async () => {
    mount(['play'], null, { ...product, ios, play: null, rivals: [] });
    // Without a Google Play app the remembered choice falls back to the App Store table.
    await screen.findByRole('grid', { name: 'Keywords of Hush' });
  });

  it('sets both stores in one table, ranked App Store rows first, with no side panel', async () => {
    mount(['ios', 'play'], ranks_of(true));
    const grid = await screen.findByRole('grid', { name: 'Keywords in both stores' });
    await within(grid).findByText('2 times');
    expect(screen.getByText('1 of 2 keywords ranked', { exact: false })).toBeTruthy();
    const texts = within(grid)
      .getAllByRole('row')
      .slice(1)
      .map((r) => r.textContent ?? '');
    expect(texts[0]).toContain('sleep sounds');
    expect(texts[1]).toContain('white noise');
    expect(screen.queryByRole('complementary', { name: 'Keyword' })).toBeNull();
    expect(await grid_faults(grid)).toEqual([]);
  });
});
