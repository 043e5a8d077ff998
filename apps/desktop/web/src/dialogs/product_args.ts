import type { Product, StoreApp } from '../frame/answer_schemas';
import { short_app_label } from '../frame/helpers';
import type { Hit } from './AppFinder';

// What adding a product from picked store apps needs, apart from the dialogs (and the router
// they use), so that the first steps load without them.

// Name and tagline of a product made from a store app's name.
export function name_and_tagline(appName: string): { name: string; tagline: string } {
  const name = short_app_label(appName);
  if (name === appName) return { name, tagline: '' };
  const at = appName.indexOf(name);
  const rest = at >= 0 ? appName.slice(at + name.length) : '';
  return { name, tagline: rest.replace(/^[\s:：\-–—|｜]+/, '') };
}

export function product_add_args(picked: Hit[], country: string) {
  const ios = picked.find((h) => h.app.store === 'ios')?.app ?? null;
  const play = picked.find((h) => h.app.store === 'play')?.app ?? null;
  const { name, tagline } = name_and_tagline((ios ?? play)!.name);
  return { ios: ios?.id ?? null, play: play?.id ?? null, name, tagline, countries: [country] };
}

export function in_library(lib: { products: Product[] }, app: StoreApp): Product | undefined {
  return lib.products.find((p) => p.ios?.id === app.id || p.play?.id === app.id);
}
