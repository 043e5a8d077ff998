import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen } from '../screens/test_mount';
import type { StoreApp } from '../frame/types';
import { AppHoverCard } from './AppHoverCard';
import { store_app } from '../test/products';
import { recorded_with } from '../test/recorded';

afterEach(() => {
  delete window.__velmora;
});

const app: StoreApp = store_app(77, 'Drift: Sleep Sounds', { developer: 'Drift Labs' });

async function open_card(info: Record<string, unknown>) {
  mount_screen(
    () => (
      <AppHoverCard app={app}>
        <span>Drift</span>
      </AppHoverCard>
    ),
    { boot: boot_answer([]), answer: (m) => (m === 'page' ? recorded_with('page', { app, info: { name: app.name, ...info } }) : null) },
  );
  fireEvent.click(await screen.findByText('Drift'));
}

const terms = () => [...document.querySelectorAll('.d-appcard__more dt')].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]);

describe('app card', () => {
  it('lists the facts the store page has, in order', async () => {
    await open_card({ updated: '2026-12-01', version: '4.2', released: '2019-03-04', installs: '1M+', languages: ['en', 'de', 'fr'] });
    await waitFor(() => expect(terms().length).toBe(5));
    expect(terms().map(([t]) => t)).toEqual(['Updated', 'Version', 'On the App Store since', 'Installs', 'Languages']);
    expect(terms().slice(1)).toEqual([
      ['Version', '4.2'],
      ['On the App Store since', 'March 2019'],
      ['Installs', '1M+'],
      ['Languages', '3'],
    ]);
  });
  it('leaves out the facts that are missing or empty', async () => {
    await open_card({ updated: null, version: '', released: '2021-06-30', installs: null, languages: [] });
    await waitFor(() => expect(terms()).toEqual([['On the App Store since', 'June 2021']]));
  });
});
