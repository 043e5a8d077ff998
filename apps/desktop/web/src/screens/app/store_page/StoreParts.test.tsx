import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { LanguageList, RatingBlock, ScreenshotStrip, store_facts } from './StoreParts';

describe('store-page parts', () => {
  it('opens the viewer on the last screenshot with Next disabled, steps back with the arrow key, closes on Escape', () => {
    render(<ScreenshotStrip shots={['https://a.example/1.png', 'https://a.example/2.png', 'https://a.example/3.png']} />);
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot 3, larger' }));
    const viewer = screen.getByRole('dialog', { name: 'Screenshots' });
    expect(screen.getByText('3 of 3')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', true);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(viewer, { key: 'ArrowLeft' });
    expect(screen.getByText('2 of 3')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', false);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Screenshots' })).toBeNull();
  });

  it.each([
    ['ios', 'No iPhone screenshots in this country.'],
    ['play', 'No screenshots in this country.'],
  ])('says so when an app of the store %s has no screenshots', (store, want) => {
    render(<ScreenshotStrip shots={[]} store={store} />);
    expect(screen.getByText(want)).toBeTruthy();
  });

  it('names one language without a link and several behind one', () => {
    const { unmount } = render(<LanguageList codes={['EN']} />);
    expect(screen.getByText('English')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    unmount();
    render(<LanguageList codes={['EN', 'FR', 'DE']} />);
    fireEvent.click(screen.getByRole('button', { name: '3, see all' }));
    expect(screen.getByText('English, French, German')).toBeTruthy();
  });

  it.each([
    [{ rating: 4.504, ratings: 12345 }, '4.50', '12,345 ratings'],
    [{ rating: 0, ratings: 0 }, '–', 'No ratings yet'],
    [null, '–', 'No ratings yet'],
  ])('rating block of %j', (info, avg, count) => {
    const { container } = render(<RatingBlock info={info} />);
    expect(container.querySelector('.sp-rating__avg')!.textContent.trim()).toBe(avg);
    expect(screen.getByText(count)).toBeTruthy();
  });

  it('lists the facts of each store with missing values left to the dash', () => {
    // Each member as the engine writes it, an absent value null.
    const none = { updated: null, categories: [], age: null, version: null, released: null, sizeBytes: null };
    expect(store_facts({ ...none, sizeBytes: 0, released: '2023-03-14T08:00:00Z' }, 'ios', '1', null)).toEqual([
      ['Version', null],
      ['On the store since', 'Mar 2023'],
      ['Languages', null],
      ['Size', null],
    ]);
    expect(store_facts({ ...none, updated: '2026-12-01', categories: [{ id: 'x', name: 'Tools' }], age: 'Everyone' }, 'play', 'com.a.b', null)).toEqual([
      ['Updated', '1 Dec 2026'],
      ['Category', 'Tools'],
      ['Made for', 'Everyone'],
      ['Package', 'com.a.b'],
    ]);
  });
});
