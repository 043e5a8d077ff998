// Flags by lower-cased region code. Small pictures are inlined as data URLs by the build, larger ones are files.
const files = import.meta.glob(['../../node_modules/flag-icons/flags/4x3/??.svg', '../../node_modules/flag-icons/flags/4x3/gb-*.svg'], { eager: true, query: '?url', import: 'default' }) as Record<string, string>;

const KEEP = /^([a-z]{2}|gb-(eng|nir|sct|wls))$/;
const FLAGS: Record<string, string> = {};
for (const [path, url] of Object.entries(files)) {
  const code = path.slice(path.lastIndexOf('/') + 1, -4);
  if (KEEP.test(code)) FLAGS[code] = url;
}

export function flag_url(code: string): string | undefined {
  return FLAGS[code.toLowerCase()];
}
