import { readFileSync } from 'node:fs'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test, vi } from 'vitest'
import SettingsView from '../../src/components/SettingsView.vue'
import { findThemePreset } from '../../src/themes'
import type { AppConfig, Phrase } from '../../src/types'
import { FakeBridge, type CommandHandler } from './fakeBridge'

const STORED: AppConfig = {
  configVersion: 1,
  shortcuts: { toggleBox: 'Ctrl+K' },
  general: { autoStart: false, theme: 'dark', blacklistDirs: ['node_modules'], searchPaths: ['/home/u/bin'] },
}
const STATS = { total: 10, programs: 4, files: 3, settings: 2, urls: 1 }
const phrase = (id: number, abbr: string): Phrase => ({ id, abbr, expansion: `${abbr}!`, description: '', created_at: 0 })

let bridge: FakeBridge
let wrapper: VueWrapper

async function open(commands: Record<string, CommandHandler> = {}): Promise<void> {
  let nextId = 100
  bridge = new FakeBridge({
    get_config: () => structuredClone(STORED),
    get_phrases: () => [phrase(1, 'sig'), phrase(2, 'addr')],
    get_index_stats: () => STATS,
    save_shortcuts: () => ({ ok: true }),
    save_general: () => ({ ok: true }),
    build_index: () => null,
    add_phrase: (p) => ({ id: nextId++, created_at: 0, ...p }),
    remove_phrase: () => null,
    ...commands,
  }).install()
  wrapper = mount(SettingsView, { attachTo: document.body })
  await flushPromises()
}

async function tab(label: string): Promise<void> {
  await wrapper.findAll('.tab').find((t) => t.text() === label)!.trigger('click')
}

async function click(selector: string, label?: string): Promise<void> {
  const buttons = wrapper.findAll(selector).filter((b) => label === undefined || b.text() === label)
  await buttons[0]!.trigger('click')
  await flushPromises()
}

const rootProp = (name: string) => document.documentElement.style.getPropertyValue(name)
const cmds = () => bridge.invoked.map(([cmd]) => cmd)

afterEach(() => {
  wrapper.unmount()
  document.documentElement.removeAttribute('style')
  vi.restoreAllMocks()
})

describe('mount', () => {
  test('loads configuration, phrases and statistics in order and draws them', async () => {
    await open()
    expect(cmds()).toEqual(['get_config', 'get_phrases', 'get_index_stats'])
    expect((wrapper.find('.text-input').element as HTMLInputElement).value).toBe('Ctrl+K')
    expect(wrapper.findAll('.path-text').map((p) => p.text())).toEqual(['/home/u/bin', 'node_modules'])
    expect(wrapper.findAll('.stat-card').map((c) => [c.find('.stat-num').text(), c.find('.stat-label').text()])).toEqual([
      ['10', '总计'], ['4', '程序'], ['3', '文件'], ['2', '设置项'], ['1', '网址'],
    ])
    expect(wrapper.findAll('.tab').map((t) => t.text())).toEqual(['常规', '快捷短语', '内置插件', '皮肤', '企业入口', '关于'])
    expect(wrapper.find('.tab.active').text()).toBe('常规')
  })

  test('a failed get_config keeps the start values and makes 保存 inert', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await open({ get_config: () => { throw new Error('locked') } })
    expect(cmds()).toEqual(['get_config', 'get_phrases', 'get_index_stats'])
    expect((wrapper.find('.text-input').element as HTMLInputElement).value).toBe('Alt+Space')
    const save = wrapper.find('.btn-primary')
    expect(save.attributes('disabled')).toBeDefined()
    await click('.btn-primary', '保存')
    expect(cmds()).not.toContain('save_shortcuts')
    expect(cmds()).not.toContain('save_general')
  })

  test('failed statistics hide the cards until a rebuild succeeds', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let statsFail = true
    await open({ get_index_stats: () => { if (statsFail) throw new Error('busy'); return STATS } })
    expect(wrapper.find('.stats-grid').exists()).toBe(false)
    statsFail = false
    await click('.btn-secondary', '重建索引')
    expect(cmds().slice(-2)).toEqual(['build_index', 'get_index_stats'])
    expect(wrapper.findAll('.stat-card')).toHaveLength(5)
  })
})

describe('save', () => {
  test('sends shortcuts, then general with every key, then recolours', async () => {
    await open()
    await wrapper.find('select').setValue('light')
    await wrapper.findAll('.text-input')[0]!.setValue('')
    await click('.btn-primary', '保存')
    expect(bridge.invoked.slice(3)).toEqual([
      ['save_shortcuts', { shortcuts: { toggleBox: '' } }],
      ['save_general', { general: { ...STORED.general, theme: 'light' } }],
    ])
    expect(rootProp('--bg')).toBe(findThemePreset('light').bg)
    expect(rootProp('--accent')).toBe('#22D3EE')
    expect(rootProp('--font-size')).toBe('14px')
    expect(rootProp('--item-padding')).toBe('8px 16px')
  })

  test('a rejected save_shortcuts ends the sequence', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await open({ save_shortcuts: () => { throw new Error('x') } })
    await click('.btn-primary', '保存')
    expect(cmds()).toContain('save_shortcuts')
    expect(cmds()).not.toContain('save_general')
    expect(rootProp('--accent')).toBe('')
  })
})

describe('general tab', () => {
  test.each([
    ['system', 'dark'],
    ['light', 'light'],
  ])('choosing %s recolours at once (%s)', async (choice, preset) => {
    await open()
    await wrapper.find('select').setValue(choice)
    expect(rootProp('--bg')).toBe(findThemePreset(preset).bg)
    expect(cmds()).not.toContain('save_general')
  })

  test('folders are added trimmed, blanks ignored, duplicates kept, removal by entry', async () => {
    await open()
    const input = wrapper.find('input[placeholder="添加索引目录..."]')
    const add = async (value: string) => {
      await input.setValue(value)
      await wrapper.find('.add-path .btn-small').trigger('click')
    }
    await add('   ')
    await add('  /opt/tools ')
    await add('/opt/tools')
    const list = () => wrapper.findAll('.setting-section')[0]!.findAll('.path-text').map((p) => p.text())
    expect(list()).toEqual(['/home/u/bin', '/opt/tools', '/opt/tools'])
    expect((input.element as HTMLInputElement).value).toBe('')
    await wrapper.findAll('.setting-section')[0]!.findAll('.path-item .btn-small')[1]!.trigger('click')
    expect(list()).toEqual(['/home/u/bin', '/opt/tools'])
    expect(cmds()).not.toContain('save_general')

    await wrapper.find('input[placeholder="添加黑名单目录..."]').setValue(' .git ')
    await wrapper.findAll('.add-path .btn-small')[1]!.trigger('click')
    await click('.btn-primary', '保存')
    expect(bridge.invoked.find(([cmd]) => cmd === 'save_general')![1]).toMatchObject({
      general: { searchPaths: ['/home/u/bin', '/opt/tools'], blacklistDirs: ['node_modules', '.git'] },
    })
  })
})

describe('phrases tab', () => {
  test.each([
    [{ abbr: '  ', expansion: 'x', description: '' }, false],
    [{ abbr: 'a', expansion: ' ', description: 'd' }, false],
    [{ abbr: ' brb ', expansion: 'be right back', description: '' }, true],
  ])('adding %j sends it: %s', async (input, sent) => {
    await open()
    await tab('快捷短语')
    const fields = wrapper.findAll('.add-phrase input')
    await fields[0]!.setValue(input.abbr)
    await fields[1]!.setValue(input.expansion)
    await fields[2]!.setValue(input.description)
    await click('.add-phrase .btn-primary')
    if (sent) {
      expect(bridge.invoked.at(-1)).toEqual(['add_phrase', input])
      expect(wrapper.findAll('.phrase-abbr').map((p) => p.text())).toEqual(['sig', 'addr', 'brb'])
      expect(fields.map((f) => (f.element as HTMLInputElement).value)).toEqual(['', '', ''])
    } else {
      expect(cmds()).not.toContain('add_phrase')
    }
  })

  test('a rejected add keeps the inputs; 删除 removes by id only on success', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let removeFails = true
    await open({ add_phrase: () => { throw new Error('x') }, remove_phrase: () => { if (removeFails) throw new Error('x'); return null } })
    await tab('快捷短语')
    const fields = wrapper.findAll('.add-phrase input')
    await fields[0]!.setValue('a')
    await fields[1]!.setValue('b')
    await click('.add-phrase .btn-primary')
    expect((fields[0]!.element as HTMLInputElement).value).toBe('a')
    await click('.btn-danger')
    expect(wrapper.findAll('.phrase-item')).toHaveLength(2)
    removeFails = false
    await click('.btn-danger')
    expect(bridge.invoked.at(-1)).toEqual(['remove_phrase', { id: 1 }])
    expect(wrapper.findAll('.phrase-abbr').map((p) => p.text())).toEqual(['addr'])
  })
})

describe('skins tab', () => {
  test('a preset card recolours, is marked, and leaves the theme select without an option', async () => {
    await open()
    await tab('皮肤')
    const cards = () => wrapper.findAll('.skin-card')
    expect(cards().map((c) => c.classes('selected'))).toEqual([true, false, false, false])
    await cards()[2]!.trigger('click')
    expect(rootProp('--radius')).toBe('12px')
    expect(rootProp('--bg')).toBe(findThemePreset('midnight').bg)
    expect(cards().map((c) => c.classes('selected'))).toEqual([false, false, true, false])
    expect((cards()[2]!.find('.skin-preview').element as HTMLElement).style.borderColor).toBe('var(--accent)')
    await tab('常规')
    expect((wrapper.find('select').element as HTMLSelectElement).selectedIndex).toBe(-1)
  })

  test('stored theme system marks no card', async () => {
    await open({ get_config: () => ({ ...STORED, general: { ...STORED.general, theme: 'system' } }) })
    await tab('皮肤')
    expect(wrapper.findAll('.skin-card.selected')).toHaveLength(0)
  })

  test('custom parameters apply when committed; reset restores them over the preset', async () => {
    await open()
    await tab('皮肤')
    await wrapper.find('.color-picker').setValue('#ff0000')
    expect(rootProp('--accent')).toBe('#ff0000')
    const slider = wrapper.find('.range-input')
    ;(slider.element as HTMLInputElement).value = '18'
    await slider.trigger('input')
    expect(wrapper.find('.range-value').text()).toBe('18px')
    expect(rootProp('--font-size')).toBe('14px')
    await slider.trigger('change')
    expect(rootProp('--font-size')).toBe('18px')
    await wrapper.find('.density-select').setValue('spacious')
    expect(rootProp('--item-padding')).toBe('12px 20px')
    await click('.btn-secondary', '重置为预设')
    expect([rootProp('--accent'), rootProp('--font-size'), rootProp('--item-padding')]).toEqual(['#22D3EE', '14px', '8px 16px'])
    expect(rootProp('--bg')).toBe(findThemePreset('dark').bg)
  })
})

test.each([
  ['内置插件', '.plugin-card', 10],
  ['企业入口', '.placeholder-title', 1],
  ['关于', '.version', 1],
])('tab %s draws its panel', async (label, selector, count) => {
  await open()
  await tab(label)
  expect(wrapper.find('.tab.active').text()).toBe(label)
  expect(wrapper.findAll(selector)).toHaveLength(count)
})

test('the About tab shows the version written in package.json', async () => {
  // The suites run from the page's own folder.
  const { version } = JSON.parse(readFileSync('package.json', 'utf8'))
  await open()
  await tab('关于')
  expect(wrapper.find('.version').text()).toBe(`版本 ${version}`)
})

test('Escape anywhere, a text input included, asks to close the window', async () => {
  await open()
  const input = wrapper.find('.text-input')
  ;(input.element as HTMLInputElement).focus()
  await input.trigger('keydown', { key: 'Escape' })
  await flushPromises()
  expect(bridge.requested).toContain('plugin:window|close')
  expect(cmds()).not.toContain('save_general')
})
