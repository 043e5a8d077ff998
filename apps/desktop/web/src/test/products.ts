import type { Product } from '../frame/types';

// A released App Store product of the tests; `more` sets any other field.
export function product(id: number, name: string, more: Partial<Product> = {}): Product {
  return { id, kind: 'app', name, folderId: null, paused: false, countries: ['us'], keywords: 3, ios: { id: id * 10, store: 'ios', key: String(id), name, icon: null }, play: null, rivals: [], ...more };
}
