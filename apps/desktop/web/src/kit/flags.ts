// Flags by lower-cased region code. Small pictures are inlined as data URLs by the build, larger ones are files.
const files = import.meta.glob<string>(['../../node_modules/flag-icons/flags/4x3/??.svg', '../../node_modules/flag-icons/flags/4x3/gb-*.svg'], { eager: true, query: '?url', import: 'default' });

const KEEP = /^([a-z]{2}|gb-(eng|nir|sct|wls))$/;
// Made on the first use: a module without work of its own at load stays out of the build's
// first file when only the screens that show flags use it.
let flags: Record<string, string> | null = null;

export function flag_url(code: string): string | undefined {
  if (!flags) {
    flags = {};
    for (const [path, url] of Object.entries(files)) {
      const name = path.slice(path.lastIndexOf('/') + 1, -4);
      if (KEEP.test(name)) flags[name] = url;
    }
  }
  return flags[code.toLowerCase()];
}
