import { describe, expect, it } from 'vitest';
import { store_page } from '../../../test/products';
import { age_text, country_tiles, days_since, is_word, tessary_families, update_label, type TessaryInput, type TessaryRow } from './tessary_rules';

const now = new Date('2026-12-19T12:00:00Z');
// A row as the keywords answer holds it (each member there), with the test's rank.
const row = (text: string, country: string, rank: TessaryRow['rank'], more: Partial<TessaryRow> = {}): TessaryRow => ({ text, country, rank, change: null, popularity: { state: 'none' }, ...more });

const empty: TessaryInput = { countryName: 'United States', countries: ['us', 'de'], country: 'us', rows: [], info: null, ratings: null, charts: null, rivals: [], sides: null, topics: null, now };
const syms = (x: TessaryInput) => tessary_families(x).map((f) => [f.name, f.items.map((e) => e.sym)]);
const element = (x: TessaryInput, sym: string) => tessary_families(x).flatMap((f) => f.items).find((e) => e.sym === sym);

describe('the table of elements', () => {
  it('leaves a new product without keywords, page or ratings empty', () => {
    expect(tessary_families(empty)).toEqual([]);
  });

  it('lights "At number 1" and not "In the top 10" when a keyword is first', () => {
    const x = { ...empty, rows: [row('calm', 'us', { state: 'ranked', rank: 1, total: 50 }), row('calm', 'de', { state: 'ranked', rank: 7, total: 50 }), row('sleep', 'us', { state: 'failed', last: 4 })] };
    expect(element(x, 'Kw')).toMatchObject({ value: '2', from: '2 countries' });
    expect(element(x, 'N1')).toMatchObject({ value: '1', lit: true });
    expect(element(x, 'Tt')).toMatchObject({ value: '3', lit: false });
  });

  it('lights "In the top 10" when none is first', () => {
    const x = { ...empty, rows: [row('calm', 'us', { state: 'ranked', rank: 3, total: 50 })] };
    expect(element(x, 'N1')).toMatchObject({ value: '0', lit: false });
    expect(element(x, 'Tt')).toMatchObject({ value: '1', lit: true });
  });

  it('takes the most searched and the biggest climb in the shown country only', () => {
    const x = {
      ...empty,
      rows: [
        row('calm', 'us', { state: 'never_checked' }, { popularity: { state: 'known', value: 40 }, change: 3 }),
        row('sleep', 'us', { state: 'never_checked' }, { popularity: { state: 'known', value: 55 }, change: -9 }),
        row('ruhe', 'de', { state: 'never_checked' }, { popularity: { state: 'known', value: 90 }, change: 20 }),
      ],
    };
    expect(element(x, 'Pp')).toMatchObject({ value: '55', label: 'Most searched: sleep', from: 'Apple, United States' });
    expect(element(x, 'Cl')).toMatchObject({ value: '+3', label: 'Climbed most: calm' });
  });

  it.each([
    ['2026-12-19T08:00:00Z', 'Today', 'Updated today'],
    ['2026-12-18T08:00:00Z', '1', 'Day since the update on 18 Dec'],
    ['2026-12-09T08:00:00Z', '10', 'Days since the update on 9 Dec'],
  ])('an update at %s reads %j, %j', (updated, value, label) => {
    expect(element({ ...empty, info: store_page({ updated }).info }, 'Ud')).toMatchObject({ value, label });
  });

  it.each([
    [400, '1y'],
    [365, '1y'],
    [364, '364d'],
    [200, '200d'],
    [0, '0d'],
  ])('%i days on the store read %s', (days, text) => {
    expect(age_text(days)).toBe(text);
  });

  it('reads the store page, the ratings, the charts, competitors and reviews', () => {
    const x: TessaryInput = {
      ...empty,
      info: { rating: 4.456, ratings: 80, languages: ['EN', 'DE'], screenshots: ['a', 'b', 'c'], price: '$2.99', iap: true, version: '2.4', released: '2025-11-01T00:00:00Z', stars: [60, 20, 10, 5, 5] } as TessaryInput['info'],
      ratings: { total: 1234, newPerDay: [1, null, 2, 3, 4, 5, 6, 7, 8] },
      charts: { categoryName: 'Health', countries: [{ country: 'us', free: 40, paid: null, grossing: 12 }, { country: 'de', free: null, paid: null, grossing: null }] },
      rivals: [{ id: 7 }, { id: 8 }],
      sides: [
        { rivalId: null, app: { name: 'Mine' }, shared: 0, ahead: 0 },
        { rivalId: 7, app: { name: 'Hush' }, shared: 10, ahead: 7 },
        { rivalId: 8, app: { name: 'Dozy' }, shared: 6, ahead: 1 },
      ],
      topics: { topics: [{ name: 'Ads', count: 2 }, { name: 'Crashes and bugs', count: 9 }], apps: [{ counts: [2, 9], read: 300, low: 40 }] },
    };
    expect(syms(x)).toEqual([
      ['Ratings', ['Rt', 'Rv', 'Nw', 'Fv']],
      ['Charts', ['Ch', 'Cc']],
      ['Store page', ['Lg', 'Sc', 'Pr']],
      ['Releases', ['Vr', 'Ag']],
      ['Competitors', ['Ri', 'Ab']],
      ['Reviews', ['Tp', 'Lw']],
    ]);
    expect(element(x, 'Rt')!.value).toBe('4.46');
    expect(element(x, 'Rv')!.value).toBe('1.2K');
    expect(element(x, 'Nw')!.value).toBe('35');
    expect(element(x, 'Fv')!.value).toBe('60%');
    expect(element(x, 'Ch')).toMatchObject({ value: '12', label: 'Chart place, Health' });
    expect(element(x, 'Cc')!.value).toBe('1/2');
    expect(element(x, 'Pr')).toMatchObject({ value: '$2.99', label: 'Price, with in-app purchases' });
    expect(element(x, 'Ag')!.value).toBe('1y');
    expect(element(x, 'Ab')).toMatchObject({ value: '5', label: 'Keywords Dozy ranks above you' });
    expect(element(x, 'Tp')).toMatchObject({ value: 'Crashes and bugs', from: '300 reviews read' });
    expect(element(x, 'Lw')!.value).toBe('40');
  });

  it('shows no review topic when no low review names one', () => {
    const x = { ...empty, topics: { topics: [{ name: 'Ads', count: 0 }], apps: [{ counts: [0], read: 10, low: 3 }] } };
    expect(element(x, 'Tp')).toBeUndefined();
    expect(element(x, 'Lw')).toBeUndefined();
  });

  it.each([
    ['Crashes and bugs', true],
    ['Today', false],
    ['+12', false],
    ['$12.99', false],
    ['1,234,567', false],
  ])('%j is set as a word: %s', (value, word) => {
    expect(is_word(value)).toBe(word);
  });

  it('counts whole days since a date', () => {
    expect(days_since('2026-12-18T12:00:01Z', now)).toBe(0);
    expect(days_since(null, now)).toBeNull();
    expect(days_since('not a date', now)).toBeNull();
  });

  it('says the update of one day in the singular', () => {
    expect(update_label(1, '18 Dec')).toBe('Day since the update on 18 Dec');
  });
});

describe('country tiles', () => {
  it('gives each country its best rank and its top 10 count', () => {
    const rows = [row('a', 'us', { state: 'ranked', rank: 8, total: 50 }), row('b', 'us', { state: 'failed', last: 3 }), row('c', 'us', { state: 'ranked', rank: 40, total: 50 }), row('a', 'de', { state: 'not_in_results', total: 50 })];
    expect(country_tiles(['us', 'de', 'fr'], rows)).toEqual([
      { country: 'us', best: 3, top: 2, count: 3 },
      { country: 'de', best: null, top: 0, count: 1 },
      { country: 'fr', best: null, top: 0, count: 0 },
    ]);
  });
});
