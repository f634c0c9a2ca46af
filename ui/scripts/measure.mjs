// Prints the raw and brotli-compressed (quality 11) sizes of the built page files.
// Usage: node scripts/measure.mjs [outDir]   (default: dist)
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

const root = process.argv[2] ?? 'dist'
const files = []
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name)
    if (statSync(p).isDirectory()) walk(p)
    else files.push(p)
  }
}
walk(root)
for (const file of files.sort()) {
  const raw = readFileSync(file)
  const br = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } })
  console.log(`${relative(root, file).padEnd(28)} raw ${String(raw.length).padStart(7)}  brotli ${String(br.length).padStart(6)}`)
}
