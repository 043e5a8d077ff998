// Test-only build of the table measure page.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { iconsPlugin } from '../../build-tools/icons_plugin';

const web = fileURLToPath(new URL('../..', import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('./bench', import.meta.url)),
  base: './',
  plugins: [react(), { ...iconsPlugin(), configResolved() {} }],
  build: { outDir: web + 'dist-bench', emptyOutDir: true },
});
