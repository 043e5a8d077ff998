import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen } from '../screens/test_mount';
import type { StoreApp } from '../frame/answer_schemas';
import { AppHoverCard } from './AppHoverCard';
import { store_app } from '../test/products';
import { recorded_with } from '../test/recorded';
import { toast_store } from '../kit/Toasts';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

const app: StoreApp = store_app(77, 'Drift: Sleep Sounds', { developer: 'Drift Labs' });

async function open_card(info: Record<string, unknown>, shell?: (cmd: string, args: Record<string, unknown>) => unknown) {
  const mounted = mount_screen(
    () => (
      <AppHoverCard app={app}>
        <span>Drift</span>
      </AppHoverCard>
    ),
    { boot: boot_answer([]), answer: (m) => (m === 'page' ? recorded_with('page', { app, info: { name: app.name, ...info } }) : null), shell },
  );
  fireEvent.click(await screen.findByText('Drift'));
  return mounted;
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
  // The price and ratings as the engine's `page` answers them for a free app (Calmly in the
  // devbridge's tracked data).
  it('reads the price "0" as free and groups the digits of the ratings', async () => {
    await open_card({ price: '0', rating: 4.1, ratings: 1237, categories: [{ id: '6013', name: 'Health & Fitness' }] });
    const facts = await waitFor(() => {
      const f = document.querySelector('.d-appcard__facts');
      expect(f).toBeTruthy();
      return f!;
    });
    expect(facts.textContent).toContain('1,237 ratings');
    expect(facts.textContent).toContain('FreePrice');
    expect(facts.textContent).not.toContain('0Price');
  });

  // The shell refuses a link with the error value of its `open_link` command.
  const refused = { code: 'FORBIDDEN', message: 'That link cannot be opened.' };
  it('opens the store address built from the key when the page\'s own address is refused', async () => {
    const opened: string[] = [];
    const { shells } = await open_card({ url: 'http://apps.apple.com.evil.example/app/id77' }, (cmd, a) => {
      if (cmd !== 'open_link') return null;
      if (String(a.url).includes('evil')) throw refused;
      opened.push(String(a.url));
      return null;
    });
    await screen.findByText('Price');
    fireEvent.click(await screen.findByRole('button', { name: 'Open in the store' }));
    await waitFor(() => expect(opened).toEqual(['https://apps.apple.com/us/app/id77']));
    expect(shells.map((s) => s.args.url)).toEqual(['http://apps.apple.com.evil.example/app/id77', 'https://apps.apple.com/us/app/id77']);
  });

  it('shows the refusal when the store address is refused too', async () => {
    await open_card({ url: null }, (cmd) => {
      if (cmd === 'open_link') throw refused;
      return null;
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Open in the store' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => [t.text, t.tone])).toEqual([['That link cannot be opened.', 'danger']]));
  });

  it('leaves out the facts that are missing or empty', async () => {
    await open_card({ updated: null, version: '', released: '2021-06-30', installs: null, languages: [] });
    await waitFor(() => expect(terms()).toEqual([['On the App Store since', 'June 2021']]));
  });
});
