import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { iconsPlugin } from './build-tools/icons_plugin';

export default defineConfig({
  plugins: [react(), iconsPlugin()],
  base: './',
  build: { outDir: 'dist', assetsInlineLimit: 4096, sourcemap: false, chunkSizeWarningLimit: 1200 },
  server: { proxy: { '/engine': 'http://127.0.0.1:4317' } },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
  },
});
