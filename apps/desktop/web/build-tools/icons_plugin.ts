// Reads the regular-weight glyphs the UI uses out of the Phosphor package at build time, so the
// bundle carries only their path data (one path per glyph in a 256 by 256 box).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';
import { ICON_NAMES, BRAND_GLYPHS } from '../src/kit/icon_names';

const VIRTUAL = 'virtual:velmora-icons';
const RESOLVED = '\0' + VIRTUAL;

function glyphPath(root: string, weight: string, file: string): string {
  const svg = readFileSync(join(root, 'assets', weight, `${file}.svg`), 'utf8');
  if (/<(circle|rect|line|poly)/.test(svg)) throw new Error(`icon ${file} is not drawn with paths only`);
  const parts = [...svg.matchAll(/\sd="([^"]+)"/g)].map((m) => m[1]);
  if (parts.length === 0) throw new Error(`icon ${file} has no path`);
  return parts.join(' ');
}

export function iconsPlugin(): Plugin {
  let root = process.cwd();
  return {
    name: 'velmora-icons',
    configResolved(config) {
      root = config.root;
    },
    resolveId(id) {
      return id === VIRTUAL ? RESOLVED : undefined;
    },
    load(id) {
      if (id !== RESOLVED) return undefined;
      const pkg = join(root, 'node_modules', '@phosphor-icons', 'core');
      const icons: Record<string, string> = {};
      for (const name of ICON_NAMES) {
        icons[name] = name === 'star-fill' ? glyphPath(pkg, 'fill', 'star-fill') : glyphPath(pkg, 'regular', name);
      }
      const brands: Record<string, string> = {};
      for (const [brand, file] of Object.entries(BRAND_GLYPHS)) brands[brand] = glyphPath(pkg, 'regular', file);
      return `export const ICONS = ${JSON.stringify(icons)};\nexport const BRAND_PATHS = ${JSON.stringify(brands)};\n`;
    },
  };
}
