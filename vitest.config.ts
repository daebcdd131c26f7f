import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'jsdom',
    restoreMocks: true,
    setupFiles: ['ui/testSetup.ts'],
    // Whole-frame renders in jsdom take seconds when the machine is busy;
    // a time-out is a hang detector, not a measure of speed.
    testTimeout: 30_000,
    benchmark: {
      include: ['bench/store/**/*.bench.ts'],
    },
  },
});
