import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { iconsPlugin } from './build-tools/icons_plugin';

export default defineConfig({
  plugins: [react(), iconsPlugin()],
  base: './',
  // The flags are files of their own (inlined, they made the file the first steps load six times
  // its size), named in the scripts by plain addresses relative to the page, which is always at
  // the app's root, so the file makes no URL object for each of the 271 as it loads.
  build: { outDir: 'dist', assetsInlineLimit: (file: string) => (file.includes('/flag-icons/') ? false : undefined), sourcemap: false, chunkSizeWarningLimit: 1200 },
  experimental: { renderBuiltUrl: (file: string, { hostType }: { hostType: string }) => (hostType === 'js' && file.endsWith('.svg') ? './' + file : undefined) },
  server: { proxy: { '/engine': 'http://127.0.0.1:4317' } },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
  },
});
