// The engines check over the lock file: which declared ranges count as leaving out Debian 12's Node.js.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { excludingEngines } from '../../scripts/check-engines.mjs'

const lockWith = (packages) => ({ name: 'page', lockfileVersion: 3, packages })

test('ranges that admit or exclude the given versions', () => {
  const cases = [
    // [engines.node, versions it excludes among 18.19.0 and 18.20.4]
    ['^18.0.0 || ^20.0.0 || >=22.0.0', []],
    ['>=18', []],
    ['18 || 20 || >=22', []],
    ['>= 8', []],
    ['>=v12.22.7', []],
    ['^18.20.0', ['18.19.0']],
    ['>=20.19', ['18.19.0', '18.20.4']],
    ['^20.19.0 || >=22.12.0', ['18.19.0', '18.20.4']],
    ['20 || >=22', ['18.19.0', '18.20.4']],
    ['not a range', ['18.19.0', '18.20.4']],
  ]
  for (const [range, excludes] of cases) {
    const found = excludingEngines(lockWith({ 'node_modules/p': { version: '1.0.0', engines: { node: range } } }))
    assert.deepEqual(
      found.map((p) => p.excludes),
      excludes.length ? [excludes] : [],
      range,
    )
  }
})

test('names the root project and nested packages; entries without a node range are passed over', () => {
  const found = excludingEngines(
    lockWith({
      '': { name: 'page', engines: { node: '>=20' } },
      'node_modules/a/node_modules/@scope/b': { version: '2.1.0', engines: { node: '>=22' } },
      'node_modules/c': { version: '1.0.0' },
      'node_modules/d': { version: '1.0.0', engines: { npm: '>=99' } },
      'node_modules/e': { version: '1.0.0', engines: ['node >=99'] },
    }),
  )
  assert.deepEqual(
    found.map(({ name, version, range }) => [name, version, range]),
    [
      ['page', '', '>=20'],
      ['@scope/b', '2.1.0', '>=22'],
    ],
  )
})
