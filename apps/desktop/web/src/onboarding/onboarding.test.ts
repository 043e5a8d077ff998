import { describe, expect, it } from 'vitest';
import { country_changes, load_progress, save_progress, suggested_countries } from './progress';
import { countries_hint, words_hint } from './FirstSteps';
import { country_matches } from './CountryChooser';

describe('onboarding progress', () => {
  it('resumes the words step with the same product, countries and words', () => {
    save_progress({ step: 'words', goal: 'app', product: 4, countries: ['us', 'de'], words: ['calm'] });
    expect(load_progress('us')).toEqual({ step: 'words', goal: 'app', product: 4, countries: ['us', 'de'], words: ['calm'] });
  });
  it.each([
    ['nothing stored', null],
    ['unreadable', '{not json'],
    ['a list', '[1,2]'],
  ])('starts at the welcome with the settings country when %s', (_, raw) => {
    if (raw !== null) localStorage.setItem('velmora-first-steps', raw);
    expect(load_progress('fr')).toEqual({ step: 'welcome', goal: 'app', product: null, countries: ['fr'], words: [] });
  });
  it('dropping a country removes it from the product made earlier', () => {
    expect(country_changes(['us', 'de'], ['us', 'gb'])).toEqual({ add: ['gb'], remove: ['de'] });
  });
  it('suggests the own country first without repeats', () => {
    expect(suggested_countries('de')).toEqual(['de', 'us', 'gb', 'fr', 'jp', 'ca']);
    expect(suggested_countries('us')).toEqual(['us', 'gb', 'de', 'fr', 'jp', 'ca']);
  });
  it.each([
    [1, '1 country. Ten keywords will take about 1 min to check.'],
    [3, '3 countries. Ten keywords will take about 3 min to check.'],
    [0, '0 countries. Ten keywords will take about 1 min to check.'],
  ])('%d countries', (n, want) => expect(countries_hint(n)).toBe(want));
  it.each([
    [0, 1, 'Five to ten are a good start.'],
    [1, 1, '1 keyword in 1 country, less than a minute.'],
    [10, 2, '10 keywords in 2 countries, about 2 min.'],
  ])('%d words in %d countries', (w, c, want) => expect(words_hint(w, c)).toBe(want));
  it('finds a country by its name without accents or by its code', () => {
    const ci = { code: 'ci', name: 'Côte d’Ivoire' };
    expect(country_matches(ci, 'cote')).toBe(true);
    expect(country_matches(ci, 'CI')).toBe(true);
    expect(country_matches(ci, 'ivory')).toBe(false);
  });
});
