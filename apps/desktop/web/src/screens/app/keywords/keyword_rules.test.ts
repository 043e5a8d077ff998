import { describe, expect, it } from 'vitest';
import { checked, recorded } from '../../../test/recorded';
import { store_app } from '../../../test/products';
import {
  KEYWORD_FILTER_DEFAULT,
  apply_view,
  brand_of,
  brand_text,
  brand_words,
  copy_source,
  counts_sentence,
  empty_title,
  filter_count,
  first_rows_order,
  keyword_matches,
  load_views,
  move_column,
  save_view,
  sort_rows,
  table_counts,
  table_look,
  tag_on_all,
  type KeywordFilter,
  type KeywordRow,
  type SortKey,
} from './keyword_rules';

// The engine's recorded keyword row of a keyword never checked yet, with the test's words and places.
let next = 1;
function row(p: object = {}): KeywordRow {
  const id = next++;
  const never = { rank: { state: 'never_checked' }, checkedAt: null, source: null, total: null, difficulty: null, change: null, top: [], trend: Array(30).fill(null), suggested: null };
  const made = { ...recorded('keywords').rows[0], ...never, id, queryId: id, keywordId: id, text: `word ${id}`, country: 'us', platform: 'iphone', tags: [], ...p } as KeywordRow;
  return checked('keywords', { rows: [made], apps: {}, tags: [] }).rows[0];
}
const ranked = (n: number, p: Partial<KeywordRow> = {}) => row({ rank: { state: 'ranked', rank: n, total: 50 }, checkedAt: 10, total: 50, ...p });
const f = (p: Partial<KeywordFilter>): KeywordFilter => ({ ...KEYWORD_FILTER_DEFAULT, ...p });

let app_id = 100;
const app = (name: string, store: 'ios' | 'play' = 'ios') => store_app(app_id++, name, { store });
const product = {
  name: 'Tally Sheets',
  ios: app('Tally Sheets: Budget Planner'),
  play: app('Tally – money', 'play'),
  rivals: [
    { id: 1, name: 'Monefy', ios: app('Monefy - Budget & Expense'), play: null },
    { id: 2, name: 'Money Lover', ios: app('Money Lover: Spending'), play: null },
    { id: 3, name: 'Tally', ios: null, play: null },
  ],
};
const TAGS: Record<string, string> = { 1: 'Not Brand', 2: 'brand', 3: 'later' };
const classify = brand_of(product, (id) => TAGS[String(id)]);

describe('keyword filter', () => {
  it.each([
    ['default range hides nothing', {}, row(), true],
    ['rank 1–10 hides a waiting row', { rank: [1, 10] }, row(), false],
    ['rank 1–10 hides a row not in results', { rank: [1, 10] }, row({ rank: { state: 'not_in_results', total: 50 }, checkedAt: 10, total: 50 }), false],
    ['rank 1–10 keeps a failed row whose last rank was 4', { rank: [1, 10] }, row({ rank: { state: 'failed', last: 4 } }), true],
    ['rank 1–10 hides rank 11', { rank: [1, 10] }, ranked(11), false],
    ['text looks in the translation, any case', { text: 'HUND' }, row({ text: 'dog', translation: 'Hund' }), true],
    ['text looks in the note', { text: 'later' }, row({ note: 'try later' }), true],
    ['text that is nowhere', { text: 'cat' }, row({ text: 'dog' }), false],
    ['popularity range needs a known value', { popularity: [10, 100] }, row({ popularity: { state: 'waiting' } }), false],
    ['popularity inside the range', { popularity: [10, 100] }, row({ popularity: { state: 'known', value: 10 } }), true],
    ['difficulty range without difficulty', { difficulty: [0, 50] }, row({ difficulty: null }), false],
    ['difficulty of 0 inside 0–50', { difficulty: [0, 50] }, row({ difficulty: { value: 0, fromRatings: 0, fromNames: 0 } }), true],
    ['tags: any of them', { tags: [3, 9] }, row({ tags: [3] }), true],
    ['tags: none of them', { tags: [9] }, row({ tags: [3] }), false],
    ['change up', { change: ['up'] }, row({ change: 3 }), true],
    ['change down on a rise', { change: ['down'] }, row({ change: 3 }), false],
    ['new: the day before the last was 0', { change: ['new'] }, row({ trend: [null, 0, null, 7] }), true],
    ['new needs a rank on the last day', { change: ['new'] }, row({ trend: [0, 0] }), false],
    ['left: ranked before, 0 on the last day', { change: ['left'] }, row({ trend: [5, null, 0] }), true],
    ['left needs two checked days', { change: ['left'] }, row({ trend: [null, 0] }), false],
    ['up or left', { change: ['up', 'left'] }, row({ change: -1, trend: [4, 0] }), true],
  ] as [string, Partial<KeywordFilter>, KeywordRow, boolean][])('%s', (_, filter, r, want) => {
    expect(keyword_matches(r, f(filter))).toBe(want);
  });

  it('brand filter keeps the row whose class, or none, is asked for', () => {
    const mine = row({ text: 'tally budget' });
    const rival = row({ text: 'monefy app' });
    const plain = row({ text: 'budget' });
    const of = (brand: KeywordFilter['brand']) => [mine, rival, plain].filter((r) => keyword_matches(r, f({ brand }), classify));
    expect(of(['mine'])).toEqual([mine]);
    expect(of(['rival', 'none'])).toEqual([rival, plain]);
    // Without a classifier the brand part is not applied.
    expect([mine, rival, plain].filter((r) => keyword_matches(r, f({ brand: ['mine'] })))).toHaveLength(3);
  });

  it.each([
    [{}, 0],
    [{ text: 'a' }, 1],
    [{ rank: [1, 200] }, 0],
    [{ rank: [2, 200] }, 1],
    [{ popularity: [0, 99], difficulty: [1, 100] }, 2],
    [{ change: ['new'], tags: [1], brand: ['none'], text: 'x', rank: [1, 10], popularity: [5, 100], difficulty: [0, 5] }, 7],
  ] as [Partial<KeywordFilter>, number][])('filter_count of %j is %i', (p, n) => {
    expect(filter_count(f(p))).toBe(n);
  });
});

describe('keyword sort', () => {
  const a = ranked(3, { text: 'a' });
  const b = ranked(1, { text: 'b', popularity: { state: 'known', value: 20 } });
  const waiting = row({ text: 'c' });
  const out = row({ text: 'd', rank: { state: 'not_in_results', total: 50 }, checkedAt: 10, total: 50 });
  const failed = row({ text: 'e', rank: { state: 'failed', last: 2 } });
  const all = [waiting, a, out, b, failed];

  it.each([
    ['rank ascending', { key: 'rank', dir: 'asc' }, ['b', 'e', 'a', 'c', 'd']],
    ['rank descending keeps unranked rows last', { key: 'rank', dir: 'desc' }, ['a', 'e', 'b', 'c', 'd']],
    ['popularity descending, missing last, then text', { key: 'popularity', dir: 'desc' }, ['b', 'a', 'c', 'd', 'e']],
    ['text descending', { key: 'text', dir: 'desc' }, ['e', 'd', 'c', 'b', 'a']],
  ] as const)('%s', (_, sort, want) => {
    expect(sort_rows(all, sort).map((r) => r.text)).toEqual(want);
  });

  it('ties go by popularity from high to low, then by text', () => {
    const x = ranked(5, { text: 'x', popularity: { state: 'known', value: 10 } });
    const y = ranked(5, { text: 'y', popularity: { state: 'known', value: 60 } });
    const z = ranked(5, { text: 'w' });
    const v = ranked(5, { text: 'v' });
    expect(sort_rows([x, z, y, v], { key: 'rank', dir: 'asc' }).map((r) => r.text)).toEqual(['y', 'x', 'v', 'w']);
  });

  it.each([
    ['best is the smallest non-zero day', 'best', [row({ text: 'p', trend: [0, 9, 4, null] }), row({ text: 'q', trend: [0, null] }), row({ text: 'r', trend: [6] })], ['p', 'r', 'q']],
    ['suggested: letters before place; not suggested last', 'suggested', [row({ text: 'p', suggested: { letters: 3, place: 9, before: null, day: 20513 } }), row({ text: 'q', suggested: { letters: null, place: null, before: null, day: 20513 } }), row({ text: 'r', suggested: { letters: 4, place: 1, before: null, day: 20513 } })], ['p', 'r', 'q']],
    ['an empty note has no value', 'note', [row({ text: 'p', note: '' }), row({ text: 'q', note: 'b' }), row({ text: 'r', note: 'a' })], ['r', 'q', 'p']],
  ] as [string, 'best' | 'suggested' | 'note', KeywordRow[], string[]][])('%s', (_, key, rows, want) => {
    expect(sort_rows(rows, { key, dir: 'asc' }).map((r) => r.text)).toEqual(want);
  });
});

// The first frame's order: its first rows are the whole order's, and it holds every row once.
describe('first rows of the keyword order', () => {
  // Ranks with ties and gaps, popularities with ties, texts with runs of digits, texts the
  // collator orders (an accent, capitals), empty notes, and rows checked and never checked.
  const texts = (i: number) => (i % 11 === 0 ? `Élan ${i % 4}` : i % 13 === 0 ? `a${i % 3}` : i % 17 === 0 ? `Keyword ${i % 5}` : `keyword ${(i * 7919) % 1000}`);
  const many = Array.from({ length: 300 }, (_, i) =>
    i % 7 === 0
      ? row({ text: texts(i), note: i % 3 ? 'n' + (i % 4) : '' })
      : ranked(1 + ((i * 37) % 23), {
          text: texts(i),
          popularity: i % 5 === 0 ? { state: 'none' } : { state: 'known', value: ((i * 13) % 10) * 10 },
          difficulty: i % 4 ? { value: (i % 9) * 10, fromRatings: 0, fromNames: 0 } : null,
          suggested: i % 3 ? { letters: 1 + (i % 4), place: 1 + (i % 6), before: null, day: 20513 } : null,
          note: i % 6 === 1 ? 'n' + (i % 4) : '',
        }),
  );
  const unranked = many.map((r, i) => ({ ...r, rank: { state: 'never_checked' }, popularity: i % 2 ? r.popularity : { state: 'none' as const } }));
  it.each([
    ['rank ascending', many, { key: 'rank', dir: 'asc' }, 20],
    ['rank descending', many, { key: 'rank', dir: 'desc' }, 20],
    ['popularity descending', many, { key: 'popularity', dir: 'desc' }, 31],
    ['difficulty ascending', many, { key: 'difficulty', dir: 'asc' }, 20],
    ['suggested ascending', many, { key: 'suggested', dir: 'asc' }, 20],
    ['text ascending', many, { key: 'text', dir: 'asc' }, 20],
    ['text descending', many, { key: 'text', dir: 'desc' }, 45],
    ['note ascending, empty notes last', many, { key: 'note', dir: 'asc' }, 20],
    ['a key no row has', many, { key: 'trend', dir: 'asc' }, 20],
    ['no row ranked: popularity, then text', unranked, { key: 'rank', dir: 'asc' }, 20],
    ['as many first rows as half the table', many, { key: 'rank', dir: 'asc' }, 150],
    ['one first row', many, { key: 'rank', dir: 'asc' }, 1],
  ] as [string, KeywordRow[], { key: SortKey; dir: 'asc' | 'desc' }, number][])('%s', (_, rows, sort, count) => {
    const got = first_rows_order(rows, sort, count);
    expect(got.slice(0, count).map((r) => r.id)).toEqual(sort_rows(rows, sort).slice(0, count).map((r) => r.id));
    expect([...got].map((r) => r.id).sort()).toEqual(rows.map((r) => r.id).sort());
  });
});

describe('brand classifier', () => {
  it('takes own words from the names cut at the first separator; rival words are single, not own', () => {
    const w = brand_words(product);
    expect(w.own).toEqual(['tally sheets', 'tally']);
    // "Money Lover" has two words; "Tally" is an own word.
    expect(w.rival).toEqual(['monefy']);
  });

  it.each([
    ['the product name as whole words', 'tally budget', [], 'mine'],
    ['a word that only starts with it', 'tallying', [], null],
    ['accents and case do not matter', 'TÁLLY-app', [], 'mine'],
    ['a competitor word', 'monefy', [], 'rival'],
    ['a two-word competitor name is no brand', 'money lover', [], null],
    ['"not brand" wins over the name', 'tally', [1], null],
    ['"not brand" wins over a "brand" tag', 'budget', [1, 2], null],
    ['a "brand" tag marks it by hand', 'budget', [2], 'mine'],
    ['another tag changes nothing', 'budget', [3], null],
  ] as [string, string, number[], string | null][])('%s', (_, text, tags, want) => {
    expect(classify(row({ text, tags }))).toBe(want);
  });

  // The words looked for in the text's brand form, one by one: what the classifier must answer
  // whichever way it reads a text.
  const by_words = (text: string) => {
    const t = ` ${brand_text(text)} `;
    const w = brand_words(product);
    return w.own.some((x) => t.includes(` ${x} `)) ? 'mine' : w.rival.some((x) => t.includes(` ${x} `)) ? 'rival' : null;
  };
  it.each([
    'Tally Sheets pro',
    'my tally-sheets',
    'tally_sheets',
    'tallysheets',
    'sheets tally',
    'TALLY!',
    '  tally  ',
    'ta lly',
    'tally2',
    '2 tally',
    'monefy',
    'monefy2',
    'best (monefy) app',
    'money lover',
    'tally\u00a0sheets',
    'tálly',
    'ｔａｌｌｙ',
    'budget tally sheets planner',
    '',
  ])('classes "%s" as its words do', (text) => {
    expect(classify(row({ text }))).toBe(by_words(text));
  });

  it('skips names shorter than three characters', () => {
    const c = brand_of({ name: 'Yo', ios: null, play: null, rivals: [{ id: 1, name: 'Ab', ios: null, play: null }] }, () => undefined);
    expect(c(row({ text: 'yo'  }))).toBeNull();
    expect(c(row({ text: 'ab' }))).toBeNull();
  });
});

describe('table look', () => {
  it.each([
    ['nothing stored gives the default', undefined, { order: ['popularity', 'suggested', 'difficulty', 'rank', 'total', 'trend', 'top', 'checked', 'best', 'note'], hidden: ['checked', 'best', 'note'], height: 'normal', sort: { key: 'rank', dir: 'asc' } }],
    [
      'a short stored order gets the missing columns, visible unless hidden by default',
      { order: ['rank', 'popularity'], hidden: ['popularity'], height: 'roomy', sort: { key: 'text', dir: 'desc' } },
      { order: ['rank', 'popularity', 'suggested', 'difficulty', 'total', 'trend', 'top', 'checked', 'best', 'note'], hidden: ['popularity', 'checked', 'best', 'note'], height: 'roomy', sort: { key: 'text', dir: 'desc' } },
    ],
    [
      'unknown columns, heights and sorts are dropped',
      { order: ['rank', 'bogus', 'rank'], hidden: ['bogus'], height: 'huge', sort: { key: 'bogus', dir: 'asc' } },
      { order: ['rank', 'popularity', 'suggested', 'difficulty', 'total', 'trend', 'top', 'checked', 'best', 'note'], hidden: ['checked', 'best', 'note'], height: 'normal', sort: { key: 'rank', dir: 'asc' } },
    ],
  ])('%s', (_, stored, want) => {
    expect(table_look(stored)).toEqual(want);
  });

  it.each([
    ['down one place', 'popularity', 1, ['suggested', 'popularity', 'difficulty']],
    ['up at the top stays', 'popularity', -1, ['popularity', 'suggested', 'difficulty']],
    ['down at the end stays', 'difficulty', 1, ['popularity', 'suggested', 'difficulty']],
    ['dropped onto a line goes before it', 'difficulty', 'popularity', ['difficulty', 'popularity', 'suggested']],
    ['dropped onto itself stays', 'suggested', 'suggested', ['popularity', 'suggested', 'difficulty']],
  ] as const)('moving a column %s', (_, col, to, want) => {
    expect(move_column(['popularity', 'suggested', 'difficulty'], col, to)).toEqual(want);
  });
});

describe('saved views', () => {
  it('saving a name that exists replaces that view; a blank name saves nothing', () => {
    const one = save_view([], ' Top ', f({ rank: [1, 10] }));
    const two = save_view(one, 'Mine', f({ brand: ['mine'] }));
    const again = save_view(two, 'Top', f({ rank: [1, 3] }));
    expect(again.map((v) => v.name)).toEqual(['Mine', 'Top']);
    expect(again[1].filter.rank).toEqual([1, 3]);
    expect(save_view(again, '   ', f({}))).toBe(again);
  });

  it('applying a view overlays the default; damaged storage reads as no views', () => {
    expect(apply_view({ name: 'x', filter: { text: 'dog' } })).toEqual(f({ text: 'dog' }));
    localStorage.setItem('velmora-views-7', '{not json');
    expect(load_views(7)).toEqual([]);
    localStorage.setItem('velmora-views-7', JSON.stringify([{ name: 'a', filter: { text: 'b' } }, { name: 3 }, null]));
    expect(load_views(7)).toEqual([{ name: 'a', filter: { text: 'b' } }]);
  });
});

describe('table counts and texts', () => {
  it('counts over the shown rows and says them', () => {
    const rows = [ranked(1, { text: 'tally', checkedAt: 50 }), ranked(8, { checkedAt: 90 }), ranked(30), row({ rank: { state: 'not_in_results', total: 50 }, checkedAt: 10, total: 50 }), row(), row({ rank: { state: 'failed', last: 4 } })];
    const c = table_counts(rows, classify);
    expect(c).toEqual({ first: 1, top10: 3, ranked: 4, out: 1, waiting: 1, mine: 1, latest: 90 });
    expect(counts_sentence(c, rows.length).join('')).toBe('1 at number 1 3 in the top 10 4 ranked 1 not in results 1 waiting 1 with your name 5 without it');
    expect(counts_sentence({ ...c, waiting: 0, mine: 0 }, 6).join('')).toBe('1 at number 1 3 in the top 10 4 ranked 1 not in results');
  });

  it.each([
    ['United States', 'iphone', 'iPhone', 'No keywords in the United States yet'],
    ['Philippines', 'ipad', 'iPad', 'No iPad keywords in the Philippines yet'],
    ['Maldives', 'iphone', 'iPhone', 'No keywords in the Maldives yet'],
    ['Germany', 'mac', 'Mac', 'No Mac keywords in Germany yet'],
  ])('empty title for %s on %s', (name, platform, label, want) => {
    expect(empty_title(name, platform, label)).toBe(want);
  });

  it('copies from the first other country in row order, all of its rows', () => {
    const rows = [row({ country: 'de' }), row({ country: 'fr' }), row({ country: 'de' })];
    expect(copy_source(rows, 'us')).toEqual({ country: 'de', ids: [rows[0].id, rows[2].id] });
    expect(copy_source(rows.filter((r) => r.country === 'de'), 'de')).toBeNull();
  });

  it('a tag counts as on only when every picked row has it', () => {
    const rows = [row({ tags: [1] }), row({ tags: [1, 2] }), row({ tags: [] })];
    const picked = new Set([String(rows[0].id), String(rows[1].id)]);
    expect(tag_on_all(rows, picked, 1)).toBe(true);
    expect(tag_on_all(rows, picked, 2)).toBe(false);
    expect(tag_on_all(rows, new Set(), 1)).toBe(false);
  });
});
