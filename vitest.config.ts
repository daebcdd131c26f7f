import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'jsdom',
    restoreMocks: true,
    setupFiles: ['ui/testSetup.ts'],
    benchmark: {
      include: ['bench/store/**/*.bench.ts'],
    },
  },
});
