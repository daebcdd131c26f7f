import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The page is served from the program file, so its build output is flat and
// self-contained: one script, one stylesheet, the on-demand GIF encoder and
// the fixed-name images under /assets.
export default defineConfig({
  root: 'ui',
  publicDir: 'assets/public',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'safari16',
  },
  // Workers load the WebP encoder on demand, which needs module workers.
  worker: { format: 'es' },
  server: { port: 5173, strictPort: true },
});
