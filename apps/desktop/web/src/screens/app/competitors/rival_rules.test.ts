import { describe, expect, it } from 'vitest';
import {
  across_countries,
  best_rank,
  head_to_head,
  leader,
  links_inline,
  merge_ranks,
  outside_links,
  page_change_label,
  rank_cell_text,
  rank_points,
  rival_export_name,
  rival_keywords_csv,
  rival_tab,
  rival_tabs,
  screenshot_pairs,
  shown_views,
  start_view,
  you_ahead,
  type SharedRow,
} from './rival_rules';
import { checked, recorded } from '../../../test/recorded';
import { store_app } from '../../../test/products';

// A row of the engine's recorded `shared` answer with the test's keyword and places (0: not in
// the results), one query per keyword and country, without a popularity from Apple.
const queries = new Map<string, number>();
const row = (text: string, mine: number, theirs: number, more: Partial<SharedRow> = {}): SharedRow => {
  const country = more.country ?? 'us';
  const key = `${country} ${text}`;
  if (!queries.has(key)) queries.set(key, queries.size + 1);
  const made = { ...recorded('shared')[0], queryId: queries.get(key)!, text, country, popularity: { state: 'none' }, difficulty: null, tracked: true, mine, theirs, ...more };
  return checked('shared', [made])[0];
};

describe('views', () => {
  const two = { ios: store_app(1, 'A'), countries: ['us', 'de'] };
  const one = { ...two, countries: ['us'] };
  it.each([
    [two, ['ios'], undefined, 'shots'],
    [two, ['ios', 'play'], undefined, 'numbers'],
    [two, ['ios'], 'across', 'across'],
    [one, ['ios'], 'across', 'ranks'],
    [two, ['play'], 'ranks', 'ranks'],
    [two, ['ios'], 'similar', 'shots'],
    [{ ios: null, countries: ['us', 'de'] as string[] }, ['play'], 'across', 'ranks'],
  ] as const)('%j with %j and tab=%s opens %s', (product, stores, asked, view) => {
    expect(start_view(asked, shown_views({ ios: product.ios, countries: [...product.countries] }, [...stores]))).toBe(view);
  });

  it('hides screenshots and similar apps with both stores, similar apps with Google Play alone, across countries with one country', () => {
    expect(shown_views(two, ['ios', 'play'])).toEqual(['ranks', 'across', 'text', 'numbers', 'categories']);
    expect(shown_views(two, ['play'])).toEqual(['ranks', 'across', 'shots', 'text', 'numbers', 'categories']);
    expect(shown_views(one, ['ios'])).not.toContain('across');
  });
});

describe('ranks', () => {
  it.each([
    [1, 30],
    [30, 1],
    [31, 0],
    [35, 0],
    [0, 0],
    [null, 0],
  ])('rank %j earns %j points', (rank, points) => {
    expect(rank_points(rank)).toBe(points);
  });

  it.each([
    [50, 0, true],
    [5, 9, true],
    [9, 5, false],
    [5, null, false],
    [0, 0, false],
    [null, 3, false],
    [4, 4, false],
  ])('mine %j, theirs %j: you ahead %j', (mine, theirs, ahead) => {
    expect(you_ahead(mine, theirs)).toBe(ahead);
  });

  it('merges the answers by query, tracked rows only, by popularity then text', () => {
    const rows = merge_ranks([
      { rival: 1, rows: [row('b', 3, 5, { popularity: { state: 'known', value: 40 } }), row('a', 0, 2), row('untracked', 1, 1, { tracked: false })] },
      { rival: 2, rows: [row('b', 3, 0, { popularity: { state: 'known', value: 40 } }), row('c', 7, 0, { popularity: { state: 'known', value: 60 } })] },
    ]);
    expect(rows.map((r) => [r.text, r.mine, r.theirs])).toEqual([
      ['c', 7, { 2: 0 }],
      ['b', 3, { 1: 5, 2: 0 }],
      ['a', 0, { 1: 2 }],
    ]);
  });

  it('bolds the best place above 0 and names the others', () => {
    expect(best_rank([0, 7, null, 3])).toBe(3);
    expect(best_rank([0, null])).toBeNull();
    expect([0, null, 12].map(rank_cell_text)).toEqual(['Not in results', 'Not checked', '12']);
  });

  it('adds up points across countries, the leader first, and counts the first 10', () => {
    const a = across_countries(
      [
        { rival: 1, rows: [row('x', 1, 35), row('y', 12, 2, { country: 'de' }), row('z', 30, 0, { country: 'fr' })] },
        { rival: 2, rows: [row('x', 1, 3)] },
      ],
      ['us', 'de'],
    );
    expect(a.pairs).toBe(2);
    expect(a.most).toBe(60);
    expect(a.countries).toEqual([
      { code: 'us', pairs: 1, most: 30 },
      { code: 'de', pairs: 1, most: 30 },
    ]);
    expect(a.standings.map((s) => [s.key, s.points, s.first10])).toEqual([
      ['me', 49, 1],
      ['1', 29, 1],
      ['2', 28, 1],
    ]);
    expect(a.standings.find((s) => s.key === '2')!.byCountry).toEqual({ us: 28, de: null });
  });

  it('orders points ties by the first-10 count', () => {
    const a = across_countries([{ rival: 9, rows: [row('x', 1, 12), row('y', 30, 19)] }], ['us']);
    // 30 + 1 for the product against 19 + 12 for the competitor: equal, and two first-10 places win.
    expect(a.standings.map((s) => [s.key, s.points, s.first10])).toEqual([
      ['me', 31, 1],
      ['9', 31, 0],
    ]);
  });
});

describe('head to head', () => {
  it.each([
    [3, 9, 'me'],
    [3, 0, 'me'],
    [3, null, 'me'],
    [9, 3, 'them'],
    [null, 3, 'them'],
    [0, 0, null],
    [null, null, null],
    [4, 4, 'them'],
  ])('mine %j, theirs %j: %j leads', (mine, theirs, who) => {
    expect(leader(mine, theirs)).toBe(who);
  });

  it('sorts by popularity, then by the better of the two ranks', () => {
    const rows = head_to_head([row('late', 40, 50), row('none', 0, 0), row('early', 2, 0), row('popular', 80, 90, { popularity: { state: 'known', value: 50 } })]);
    expect(rows.map((r) => r.text)).toEqual(['popular', 'early', 'late', 'none']);
  });
});

describe('competitor page', () => {
  it.each([
    [{ what: 'version', after: '2.1' }, 'Version 2.1'],
    [{ what: 'screenshots', after: '[]' }, 'Screenshots changed'],
    [{ what: 'icon', after: 'x' }, 'New icon'],
    [{ what: 'description', after: 'x' }, 'Description rewritten'],
    [{ what: 'whats_new', after: 'x' }, 'What’s new text'],
    [{ what: 'name', after: 'Calm Pro' }, 'Name is now “Calm Pro”'],
    [{ what: 'subtitle', after: null }, 'Subtitle is now “empty”'],
    [{ what: 'rating_shape', after: '4' }, 'rating_shape is now “4”'],
  ])('change %j reads %j', (c, text) => {
    expect(page_change_label(c)).toBe(text);
  });

  it('marks a screenshot unchanged when only its size or query differs', () => {
    const before = JSON.stringify(['https://i.example/a/1/392x696bb.png', 'https://i.example/a/2/392x696bb.png?x=1']);
    const after = JSON.stringify(['https://i.example/a/1/600x900bb.png', 'https://i.example/a/3/392x696bb.png', 'https://i.example/a/4/1.png']);
    expect(screenshot_pairs(before, after)!.same).toEqual([true, false, false]);
    expect(screenshot_pairs('not json', after)).toBeNull();
    expect(screenshot_pairs(before, '{"a":1}')).toBeNull();
  });

  it.each([
    [1279, false],
    [1280, true],
  ])('a window %i px wide shows the outside links as buttons: %s', (w, inline) => {
    expect(links_inline(w)).toBe(inline);
  });

  it('builds the outside links for the short name and the country', () => {
    const links = outside_links('Calm & Co', 'gb', 'United Kingdom', { store: 'ios', key: '123' });
    expect(links.map((l) => l.label)).toEqual(['Its paywalls on Paywallscreens', 'Its Meta ads in United Kingdom', 'TikTok top ads in United Kingdom', 'Downloads on Sensor Tower']);
    const meta = new URL(links[1].url);
    expect(meta.pathname).toBe('/ads/library/');
    expect(Object.fromEntries(meta.searchParams)).toEqual({ active_status: 'active', ad_type: 'all', country: 'GB', q: 'Calm & Co', search_type: 'keyword_unordered', media_type: 'all' });
    expect(new URL(links[0].url).searchParams.get('search')).toBe('Calm & Co');
    expect(new URL(links[2].url).searchParams.get('region')).toBe('GB');
    expect(new URL(links[3].url).pathname).toBe('/overview/123');
    expect(outside_links('X', 'us', 'United States', { store: 'play', key: 'com.x' }).map((l) => l.label)[0]).toBe('Its Meta ads in United States');
  });

  it('has no charts or keywords sub-tab for a Google Play app, and shows the summary for them', () => {
    expect(rival_tabs('play')).toEqual(['summary', 'ratings', 'reviews', 'page']);
    expect(rival_tab('charts', rival_tabs('play'))).toBe('summary');
    expect(rival_tab('keywords', rival_tabs('ios'))).toBe('keywords');
    expect(rival_tab('nonsense', rival_tabs('ios'))).toBe('summary');
  });

  it('names the export without the characters a file name cannot hold', () => {
    expect(rival_export_name('A/B:C?', 'us', '2026-12-19')).toBe('Velmora A B C keywords US 2026-12-19.csv');
    expect(rival_export_name('Calm | "Sleep" <Pro>', 'de', '2026-01-02')).toBe('Velmora Calm Sleep Pro keywords DE 2026-01-02.csv');
  });

  it('writes the keyword CSV with guarded cells', () => {
    const csv = rival_keywords_csv(
      [row('=cmd', 4, 0, { popularity: { state: 'known', value: 31 }, difficulty: 12, tracked: false }), row('sleep', 0, 2, { tracked: false })],
      'us',
      'Rival',
      'Mine',
      new Set(['sleep']),
    );
    expect(csv.split('\r\n')).toEqual([
      'Keyword,Country,Popularity,Difficulty,Rival rank,Mine rank,In your list',
      "'=cmd,US,31,12,Not in results,4,No",
      'sleep,US,No Apple data,,2,Not in results,Yes',
    ]);
  });
});
