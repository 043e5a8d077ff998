import { describe, expect, it } from 'vitest';
import { csv_cell, csv_text, file_safe } from '../../../parts/csv';
import {
  empty_reviews,
  highlight_parts,
  largest_shares,
  list_start,
  matrix_apps,
  matrix_csv,
  own_topic_number,
  reader_description,
  reader_prompt,
  reader_share,
  review_csv,
  review_filter,
  reviews_file,
  share_text,
  topic_file,
  type ReviewRow,
  type TopicTable,
} from './review_rules';
import type { StoreApp } from '../../../frame/answer_schemas';
import { product as test_product, store_app } from '../../../test/products';

describe('csv cells', () => {
  it.each([
    ['plain', 'plain'],
    ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['+1', "'+1"],
    ['-2', "'-2"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tx', "'\tx"],
    ['\rx', `"'\rx"`],
    ['a, b', '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['a-b', 'a-b'],
    ['', ''],
    [5, '5'],
    [null, ''],
  ])('%j becomes %j', (value, cell) => {
    expect(csv_cell(value)).toBe(cell);
  });

  it('joins cells with commas and lines with CR LF, with no line break at the end', () => {
    expect(csv_text([['a', 'b'], ['c', '=d']])).toBe("a,b\r\nc,'=d");
  });

  it('keeps slashes, backslashes and colons out of file names', () => {
    expect(file_safe('Calmly: Sleep/Rest\\Now')).toBe('Calmly- Sleep-Rest-Now');
  });
});

const review = (over: Partial<ReviewRow> = {}): ReviewRow => ({
  id: 1,
  appId: 1,
  stars: 2,
  title: 'Crashes',
  body: 'It closes, often.',
  isNew: false,
  at: Date.UTC(2026, 11, 12, 23, 30) / 1000,
  lang: 'en',
  country: 'us',
  version: '2.4.1',
  topics: [],
  ...over,
});

describe('review CSV', () => {
  it('writes the header, the UTC day and guarded cells', () => {
    const text = review_csv('Calmly: Sleep', [review(), review({ title: '=cmd|calc', body: 'line\none', version: null, lang: 'fr' })]);
    expect(text.split('\r\n')).toEqual([
      'App,Date,Country,Stars,Title,Review,Version,Language',
      'Calmly: Sleep,2026-12-12,us,2,Crashes,"It closes, often.",2.4.1,en',
      `Calmly: Sleep,2026-12-12,us,2,'=cmd|calc,"line\none",,fr`,
    ]);
  });

  it.each([
    ['Calmly: Breathe and Sleep', 'Calmly- Breathe and Sleep reviews.csv'],
    ['A/B\\C', 'A-B-C reviews.csv'],
  ])('names the file of %j %j', (name, file) => {
    expect(reviews_file(name)).toBe(file);
  });

  it('names a topic file after the app and the topic', () => {
    expect(topic_file('Calmly: Sleep', 'Crashes/bugs')).toBe('Calmly- Sleep Crashes-bugs.csv');
  });
});

describe('highlighting', () => {
  it.each([
    ['Crash after crash', 'crash', [['Crash', true], [' after ', false], ['crash', true]]],
    ['costs $5 (a month)', '$5 (a', [['costs ', false], ['$5 (a', true], [' month)', false]]],
    ['a.b.c', '.', [['a', false], ['.', true], ['b', false], ['.', true], ['c', false]]],
    ['no hit here', 'zzz', [['no hit here', false]]],
    ['anything', '', [['anything', false]]],
    ['anything', '   ', [['anything', false]]],
    ['<b>bold</b>', 'b>', [['<', false], ['b>', true], ['bold</', false], ['b>', true]]],
  ])('%j with %j', (text, search, parts) => {
    expect(highlight_parts(text, search).map((p) => [p.text, p.hit])).toEqual(parts);
  });
});

describe('the review filter', () => {
  it('sends nulls for "all" and no text for blanks', () => {
    expect(review_filter(list_start('  '))).toEqual({ country: null, stars: [], version: null, topic: null, text: null, sort: 'new', offset: 0, limit: 40 });
  });

  it('sends the chosen values', () => {
    const s = { ...list_start('crash'), country: 'de', stars: '12', version: '2.0', topic: 'ads', order: 'low' as const, limit: 100 };
    expect(review_filter(s)).toEqual({ country: 'de', stars: [1, 2], version: '2.0', topic: 'ads', text: 'crash', sort: 'low', offset: 0, limit: 100 });
  });
});

describe('empty review lists', () => {
  const start = list_start();
  it.each([
    ['queued, nothing set', start, 1, 'Reading reviews', 'One country is still in the queue. They show up here as they come in.', false],
    ['three queued', start, 3, 'Reading reviews', '3 countries are still in the queue. They show up here as they come in.', false],
    ['queued but searching', { ...start, text: 'x' }, 2, 'No review fits', 'Take a filter away to see more.', false],
    ['queued but stars set', { ...start, stars: '5' }, 2, 'No review fits', 'Take a filter away to see more.', false],
    ['a version set', { ...start, version: '1.0' }, 0, 'No review fits', 'They are read once a day. Apps with few written reviews may have none in a country.', false],
    ['nothing set', start, 0, 'No reviews yet', 'They are read once a day. Apps with few written reviews may have none in a country.', false],
    ['one country', { ...start, country: 'de' }, 0, 'No reviews yet', 'They are read once a day. Apps with few written reviews may have none in a country.', true],
  ])('%s', (_, state, waiting, title, text, readNow) => {
    expect(empty_reviews(state, waiting)).toEqual({ title, text, readNow });
  });
});

describe('topic table figures', () => {
  it.each([
    [3, 1000, '1%'],
    [0, 1000, '–'],
    [0, 0, '–'],
    [5, 0, '1%'],
    [1, 2, '50%'],
    [2, 3, '67%'],
    [10, 10, '100%'],
  ])('%i of %i shows %s', (count, low, text) => {
    expect(share_text(count, low)).toBe(text);
  });

  it('marks the largest share, not the largest count, every column on a tie, and none when all are 0', () => {
    expect(largest_shares([10, 4], [100, 8])).toEqual([1]);
    expect(largest_shares([1, 2, 1], [1, 4, 1])).toEqual([0, 2]);
    expect(largest_shares([0, 0], [5, 5])).toEqual([]);
    expect(largest_shares([3, 3], [0, 0])).toEqual([]);
  });

  it('reads the number of an own topic only', () => {
    expect(own_topic_number('own:12')).toBe(12);
    expect(own_topic_number('crashes_and_bugs')).toBeNull();
  });

  it('describes the reader and rounds its share plainly', () => {
    expect(reader_description('Calmly', [1, 2], 'en')).toBe('Calmly, 1 and 2 stars, English');
    expect(reader_description('Calmly', [4, 5], 'de')).toBe('Calmly, 4 and 5 stars, German');
    expect(reader_share(3, 1000)).toBe('0%');
    expect(reader_share(3, 0)).toBe('300%');
  });
});

const app = (id: number, store: 'ios' | 'play', name: string): StoreApp => store_app(id, name, { store });

describe('the apps of the topic table', () => {
  const product = test_product(1, 'Calmly', {
    keywords: 0,
    ios: app(10, 'ios', 'Calmly: Sleep'),
    play: app(11, 'play', 'Calmly for Android'),
    rivals: [
      { id: 7, name: 'Hush', ios: app(20, 'ios', 'Hush Sounds'), play: null },
      { id: 8, name: '', ios: null, play: app(31, 'play', 'Dozy') },
    ],
  });
  const shown = (stores: ('ios' | 'play')[]) => matrix_apps(product, stores).map((a) => [a.app.id, a.name, a.rivalId]);
  it.each([
    [['ios'], [[10, 'Calmly', null], [20, 'Hush', 7], [31, 'Dozy', 8]]],
    [['play'], [[11, 'Calmly', null], [20, 'Hush', 7], [31, 'Dozy', 8]]],
    [
      ['ios', 'play'],
      [
        [10, 'Calmly (App Store)', null],
        [11, 'Calmly (Google Play)', null],
        [20, 'Hush (App Store)', 7],
        [31, 'Dozy (Google Play)', 8],
      ],
    ],
  ])('with %j', (stores, apps) => {
    expect(shown(stores as ('ios' | 'play')[])).toEqual(apps);
  });
});

describe('the topic table export', () => {
  it('lists topics by count with each app count and low', () => {
    const table: TopicTable = {
      topics: [
        { id: 'ads', name: 'Ads', count: 1, own: false },
        { id: 'own:1', name: '=Watch, wrist', count: 4, own: true },
      ],
      apps: [
        { app: app(1, 'ios', 'A'), counts: [1, 3], low: 10, read: 40 },
        { app: app(2, 'ios', 'B'), counts: [0, 1], low: 5, read: 9 },
      ],
      hasTopics: true,
      lang: 'en',
    };
    expect(matrix_csv(table, ['Mine', 'Theirs']).split('\r\n')).toEqual(['Topic,Mine,of low reviews,Theirs,of low reviews', `"'=Watch, wrist",3,10,1,5`, 'Ads,1,10,0,5']);
  });
});

describe('the text for an AI chat site', () => {
  it('links the whole text while it is short', () => {
    const { copied, linked } = reader_prompt('Calmly', 'Ads', [{ stars: 1, title: 'Ads', body: 'Too many.' }]);
    expect(copied).toBe('These are public store reviews of Calmly about “Ads”. Group what people want and quote short examples.\n\n1★ Ads: Too many.');
    expect(linked).toBe(copied);
  });

  it('links the first part only when the whole text is 6,000 characters or more', () => {
    const rows = Array.from({ length: 60 }, () => ({ stars: 2, title: 'Long', body: 'x'.repeat(100) }));
    const { copied, linked } = reader_prompt('Calmly', 'Ads', rows);
    expect(copied.length).toBeGreaterThanOrEqual(6000);
    expect(linked).toBe('These are public store reviews of Calmly about “Ads”. Group what people want and quote short examples.\n\n(I will paste the 60 reviews in the next message.)');
  });
});
