import { describe, expect, it, vi } from 'vitest';

async function fresh_store() {
  vi.resetModules();
  return (await import('./ui_store')).ui_store;
}

describe('ui_store', () => {
  it('ignores a stored record of version 0 and uses the start values', async () => {
    localStorage.setItem('velmora-ui', JSON.stringify({ state: { narrow: true, chartsCategory: '6014' }, version: 0 }));
    const store = await fresh_store();
    await store.persist.rehydrate();
    expect(store.getState().narrow).toBe(false);
    expect(store.getState().chartsCategory).toBe('6007');
  });
  it('lays a version-1 record over the start values and writes every change back whole', async () => {
    localStorage.setItem('velmora-ui', JSON.stringify({ state: { narrow: true }, version: 1 }));
    const store = await fresh_store();
    await store.persist.rehydrate();
    expect(store.getState().narrow).toBe(true);
    expect(store.getState().platform).toBe('iphone');
    store.getState().set({ lastApp: 4 });
    const saved = JSON.parse(localStorage.getItem('velmora-ui')!);
    expect(saved.version).toBe(1);
    expect(saved.state).toMatchObject({ narrow: true, lastApp: 4, chartsCategory: '6007', country: {} });
    expect(saved.state.set).toBeUndefined();
  });
});
