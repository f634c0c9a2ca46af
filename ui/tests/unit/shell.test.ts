import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import App from '../../src/App.vue'
import { applyThemePreset, findThemePreset, getThemePresets, themePresets } from '../../src/themes'
import { viewForFragment } from '../../src/view'
import { FakeBridge } from './fakeBridge'

const rootStyle = () => document.documentElement.style

afterEach(() => {
  document.documentElement.removeAttribute('style')
  window.location.hash = ''
})

test.each([
  ['#settings', 'settings'],
  ['#settings/general', 'settings'],
  ['#settingsX', 'settings'],
  ['#Settings', 'box'],
  ['#other', 'box'],
  ['', 'box'],
] as const)('fragment %j opens the %s view', (hash, view) => {
  expect(viewForFragment(hash)).toBe(view)
})

describe('presets', () => {
  test('four presets in order; the lookup is exact and falls back to dark', () => {
    expect(getThemePresets().map((p) => p.id)).toEqual(['dark', 'light', 'midnight', 'forest'])
    for (const id of ['midnight', 'forest', 'light']) expect(findThemePreset(id).id).toBe(id)
    for (const id of ['system', '', 'Light', 'nosuch']) expect(findThemePreset(id).id).toBe('dark')
  })

  test.each([
    ['midnight', '12px'],
    ['forest', '8px'],
  ])('applying %s writes the seven properties, radius %s', (id, radius) => {
    const preset = findThemePreset(id)
    applyThemePreset(preset)
    const s = rootStyle()
    expect([...Array(s.length)].map((_, i) => s.item(i))).toEqual([
      '--bg', '--bg-hover', '--text', '--text-dim', '--accent', '--border', '--radius',
    ])
    expect(s.getPropertyValue('--bg')).toBe(preset.bg)
    expect(s.getPropertyValue('--text-dim')).toBe(preset.textDim)
    expect(s.getPropertyValue('--radius')).toBe(radius)
  })
})

describe('App', () => {
  async function mountApp(hash: string, getConfig: () => unknown) {
    window.location.hash = hash
    const bridge = new FakeBridge({
      get_config: getConfig,
      get_phrases: () => [],
      get_index_stats: () => ({ total: 0, programs: 0, files: 0, settings: 0, urls: 0 }),
    }).install()
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    return { wrapper, bridge }
  }

  test.each([
    ['', '.launch-box', '.settings-bg'],
    ['#settings', '.settings-bg', '.launch-box'],
  ])('fragment %j draws only its view', async (hash, shown, absent) => {
    const { wrapper } = await mountApp(hash, () => ({ general: { theme: 'dark' } }))
    expect(wrapper.find(shown).exists()).toBe(true)
    expect(wrapper.find(absent).exists()).toBe(false)
    wrapper.unmount()
  })

  test.each([
    ['light', 'light'],
    ['LIGHT', 'light'],
    ['dark', 'dark'],
    ['system', 'dark'],
    ['', 'dark'],
  ])('stored theme %j starts %s', async (theme, preset) => {
    const { wrapper } = await mountApp('', () => ({ general: { theme } }))
    expect(rootStyle().getPropertyValue('--bg')).toBe(findThemePreset(preset).bg)
    wrapper.unmount()
  })

  test.each([
    ['a failing get_config', () => { throw new Error('boom') }],
    ['a reply without a theme text', () => ({ general: { theme: 3 } })],
  ])('%s leaves the style sheet defaults', async (_, getConfig) => {
    const { wrapper } = await mountApp('', getConfig)
    expect(rootStyle().length).toBe(0)
    wrapper.unmount()
  })
})

test('the dark preset is the first, so every fallback draws dark', () => {
  expect(themePresets[0]).toMatchObject({ id: 'dark', bg: '#0A1626', accent: '#22D3EE', radius: 10 })
})

describe('style sheet defaults', () => {
  const styleSheet = readFileSync(join(__dirname, '../../src/style.css'), 'utf8')
  const root = /:root\s*\{([^}]*)\}/.exec(styleSheet)![1]!
  const declared = (name: string) => new RegExp(`(?:^|;)\\s*${name}:\\s*([^;]+);`).exec(root)?.[1]?.trim()
  const dark = themePresets[0]!

  test.each([
    ['--bg', dark.bg],
    ['--bg-hover', dark.bgHover],
    ['--text', dark.text],
    ['--text-dim', dark.textDim],
    ['--accent', dark.accent],
    ['--border', dark.border],
    ['--radius', `${dark.radius}px`],
    ['--shadow', '0 8px 32px rgba(0, 0, 0, .4)'],
  ])('%s defaults to %s', (name, value) => {
    expect(declared(name)).toBe(value)
  })

  test.each(['--font-size', '--item-padding'])('%s is not declared', (name) => {
    expect(declared(name)).toBeUndefined()
  })
})
