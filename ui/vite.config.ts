import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { readFileSync } from 'node:fs'

// The product's version has one home, package.json; the native build reads it from there too.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string
}

// The native side embeds the build output as exactly three files: index.html, one module
// script and one style sheet under assets/. Everything below keeps it that way: no public
// folder copies, no split chunks, no per-component style sheets, no preload helper.
export default defineConfig({
  plugins: [vue()],
  define: {
    // Composition API only; no devtools or hydration hooks in the shipped bundle.
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    __QUIVO_VERSION__: JSON.stringify(version),
  },
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    // The sheet ships as written: a minifier would rewrite the custom properties' default
    // texts (colour case, the shadow's rgba), which the page's colours are defined by.
    cssMinify: false,
    modulePreload: false,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    // A guard against a hung test, not a time limit: a loaded machine (CI runs every suite at
    // once) can take several seconds for the largest inputs.
    testTimeout: 30_000,
    // Timestamps are checked against texts of one fixed zone (UTC+8, no daylight saving).
    env: { TZ: 'Asia/Shanghai' },
  },
})
