import type { Product, StoreApp } from '../frame/types';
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
