import { describe, expect, it } from 'vitest';
import { brand_sentence, language_names, megabytes_text, month_year, move_text, name_words, price_text, searches_after, short_date, suggestion_words, type BrandEntry, type SuggestionMove } from './page_rules';

describe('name words', () => {
  it.each([
    [{ name: 'My App: Photo & Video Editor', subtitle: null }, ['app', 'photo', 'video', 'editor']],
    [{ name: 'Calmly: Breathe and Sleep', subtitle: 'Sleep sounds for you' }, ['calmly', 'breathe', 'sleep', 'sounds']],
    [{ name: 'İstanbul Guide', subtitle: "Kid's maps, a to z" }, ['istanbul', 'guide', "kid's", 'maps']],
    [{ name: 'Ψ Wörter-Buch 2', subtitle: null }, ['wörter', 'buch']],
    [null, []],
  ])('%j gives %j', (page, words) => {
    expect(name_words(page)).toEqual(words);
  });
});

describe('formats', () => {
  it.each([
    [0, null],
    [null, null],
    [52_400_000, '52 MB'],
    [499_999, '0 MB'],
    [1_500_000, '2 MB'],
  ])('megabytes of %j: %j', (bytes, text) => {
    expect(megabytes_text(bytes)).toBe(text);
  });

  it.each([
    ['2024-03-05', '5 Mar 2024', 'Mar 2024'],
    ['2023-09-14T08:00:00Z', '14 Sep 2023', 'Sep 2023'],
    ['', null, null],
    ['not a date', null, null],
  ])('%j reads %j and %j', (t, short, month) => {
    expect(short_date(t)).toBe(short);
    expect(month_year(t)).toBe(month);
  });

  it.each([
    ['0', 'Free'],
    ['0.00', 'Free'],
    ['$0.00', 'Free'],
    [null, 'Free'],
    ['$4.99', '$4.99'],
    ['10', '10'],
  ])('price %j shows %j', (price, text) => {
    expect(price_text(price)).toBe(text);
  });

  it('names languages in English, once each, sorted, and keeps an unknown code', () => {
    expect(language_names(['FR', 'EN', 'en', 'DE'])).toEqual(['English', 'French', 'German']);
    expect(language_names(['EN'])).toEqual(['English']);
    expect(language_names(['zz-unknown'])).toEqual(['zz-unknown']);
    expect(language_names(undefined)).toEqual([]);
  });
});

describe('suggestions', () => {
  it('asks for the distinct words of three characters or more, at most six', () => {
    expect(suggestion_words('Sleep, sleep to me: ok calm rain sea wind tide moon star')).toEqual(['sleep', 'calm', 'rain', 'sea', 'wind', 'tide']);
    expect(suggestion_words('a to be')).toEqual([]);
  });

  it('leaves the word itself out of its searches and keeps five', () => {
    expect(searches_after('sleep', ['sleep', 'sleep app', 'sleep sounds', 'sleep timer', 'sleep music', 'sleep cycle', 'sleep tracker'])).toEqual([
      'sleep app',
      'sleep sounds',
      'sleep timer',
      'sleep music',
      'sleep cycle',
    ]);
  });

  const move = (m: Pick<SuggestionMove, 'kind'> & Partial<SuggestionMove>): SuggestionMove => ({ text: 'x', start: 'a', before: null, now: null, day: '2026-03-01', ...m });
  it.each([
    [move({ kind: 'entered', now: 3 }), 'New, number 3'],
    [move({ kind: 'up', before: 5, now: 2 }), '5 to 2'],
    [move({ kind: 'down', before: 2, now: 6 }), '2 to 6'],
    [move({ kind: 'left', before: 4 }), 'Gone, it was 4'],
  ])('move %j reads %j', (m, text) => {
    expect(move_text(m)).toBe(text);
  });

  const entry = (more: Partial<BrandEntry>): BrandEntry => ({ own: true, rivalId: null, name: 'Calmly', at: 100, after: ['calmly app'], suggested: null, ...more });
  it.each([
    [entry({ at: null }), 'Apple is asked about “Calmly” with the next checks.'],
    [entry({ after: [] }), 'Apple suggests nothing after “Calmly”.'],
    [entry({}), 'What Apple suggests after “Calmly”.'],
    [entry({ suggested: { letters: 1, place: null, before: null, day: 0 } }), 'What Apple suggests after “Calmly”, which it suggests after 1 letter.'],
    [entry({ suggested: { letters: 4, place: null, before: null, day: 0 } }), 'What Apple suggests after “Calmly”, which it suggests after 4 letters.'],
  ])('brand searches %#', (e, text) => {
    expect(brand_sentence(e)).toBe(text);
  });
});
