// Fails when a package of the lock file declares a Node.js range that leaves out the Node.js
// that Debian 12 ships, so the page keeps building and testing on a stock Debian 12 machine.
// Usage: node scripts/check-engines.mjs [package-lock.json]
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import semver from 'semver'

/** Debian 12's nodejs: the release's point versions and its security updates. */
export const DEBIAN_12_NODE = ['18.19.0', '18.20.4']

/**
 * The lock's packages (the root project included) whose `engines.node` excludes one of the
 * given versions, as `{ name, version, range, excludes }`. A range npm cannot read counts as
 * excluding every version, so a typo cannot hide a requirement.
 */
export function excludingEngines(lock, nodeVersions = DEBIAN_12_NODE) {
  const found = []
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    const range = entry?.engines?.node
    if (typeof range !== 'string') continue
    const excludes = nodeVersions.filter((v) => !semver.satisfies(v, range))
    if (excludes.length === 0) continue
    const name = path === '' ? (lock.name ?? '(root)') : path.replace(/^.*node_modules\//, '')
    found.push({ name, version: entry.version ?? '', range, excludes })
  }
  return found
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const file = process.argv[2] ?? 'package-lock.json'
  const lock = JSON.parse(readFileSync(file, 'utf8'))
  if (!lock.packages) {
    console.error(`${file}: no "packages" section (lockfileVersion 2 or later is needed)`)
    process.exit(1)
  }
  const bad = excludingEngines(lock)
  for (const p of bad) {
    console.error(`${p.name}@${p.version}: engines.node "${p.range}" excludes Node.js ${p.excludes.join(', ')}`)
  }
  if (bad.length > 0) {
    console.error(`${bad.length} locked package(s) do not run on Debian 12's Node.js`)
    process.exit(1)
  }
  console.log(`${file}: every engines.node range admits Node.js ${DEBIAN_12_NODE.join(' and ')}`)
}
