import type { Answer, AppInfo, Product, StoreApp, StorePage } from '../frame/answer_schemas';

type Side = Answer<'sides'>[number];
import { recorded } from './recorded';

// A store app as the engine answers it (its recorded record), with the test's id and name.
export function store_app(id: number, name: string, more: Partial<StoreApp> = {}): StoreApp {
  return { ...recorded('library').products[0].ios, id, key: String(id), name, ...more };
}

// A released App Store product of the tests, as the engine's library answers it (its recorded
// record) with the test's id and name; `more` sets any other field.
export function product(id: number, name: string, more: Partial<Product> = {}): Product {
  return { ...recorded('library').products[0], id, kind: 'app', name, folderId: null, paused: false, countries: ['us'], keywords: 3, ios: store_app(id * 10, name, { key: String(id) }), play: null, rivals: [], ...more };
}

// A store page as the engine answers it (the recorded page of the tests' app), with `info` laid
// over its own.
export function store_page(info: Partial<AppInfo> = {}, more: Partial<StorePage> = {}): StorePage {
  const page: StorePage = recorded('page');
  return { ...page, ...more, info: { ...page.info, ...info } };
}

// One side of the competitors' comparison as the engine answers it (its recorded record).
export function side(more: Partial<Side> = {}): Side {
  return { ...recorded('sides')[0], ...more };
}
