import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import LaunchBox from '../../src/components/LaunchBox.vue'
import type { SearchResult } from '../../src/types'
import { deferred, FakeBridge, type CommandHandler } from './fakeBridge'

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

function row(id: number, extra: Partial<SearchResult> = {}): SearchResult {
  return { id, name: `App ${id}`, path: `/p/${id}`, target: `/t/${id}`, category: 'program', score: 1, launched: 0, ...extra }
}

const rows = (n: number) => Array.from({ length: n }, (_, i) => row(i + 1))

let bridge: FakeBridge
let wrapper: VueWrapper
let clipboard: { writeText: ReturnType<typeof vi.fn> }

/** Runs the two animation frames in which the freshly loaded box is drawn while still hidden. */
async function pastPredraw(): Promise<void> {
  await vi.advanceTimersToNextFrame()
  await vi.advanceTimersToNextFrame()
}

async function open(commands: Record<string, CommandHandler> = {}): Promise<void> {
  bridge = new FakeBridge({
    expand_phrase: () => null,
    search: () => ({ results: [], total: 0 }),
    launch_result: () => 'ok',
    ...commands,
  }).install()
  wrapper = mount(LaunchBox, { attachTo: document.body })
  await flushPromises()
  await pastPredraw()
  bridge.emit('toggle-box', true)
  await flushPromises()
}

/** Types a query and lets the debounce fire and every reply arrive. */
async function type(text: string): Promise<void> {
  await wrapper.find('input').setValue(text)
  await vi.advanceTimersByTimeAsync(50)
  await flushPromises()
}

async function press(key: string): Promise<void> {
  await wrapper.find('input').trigger('keydown', { key })
  await flushPromises()
}

const text = (selector: string) => wrapper.find(selector).text()
const shown = (selector: string) => wrapper.find(selector).exists()
const isVisible = () => wrapper.find('.launch-box').classes('shown')

beforeEach(() => {
  vi.useFakeTimers()
  clipboard = { writeText: vi.fn(async () => {}) }
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true })
  Element.prototype.scrollIntoView = vi.fn()
})

afterEach(() => {
  wrapper.unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('runQuery', () => {
  test.each([
    // query, commands sent, tool name shown, tool output (string or pattern)
    ['uuid', [], 'UUID 生成', '输入 generate 生成 UUID'],
    ['UUID', [], 'UUID 生成', '输入 generate 生成 UUID'],
    ['=uuid:generate', [], 'UUID 生成', UUID],
    ['=base64:=decode:aGVsbG8=', [], 'Base64 编解码', 'hello'],
    ['=calc', [], '计算器', '表达式无效'],
    ['=calc:2+3*4', [], '计算器', '14'],
    ['=UUID:generate', ['expand_phrase', 'search'], null, null],
    ['=nosuch:x', ['expand_phrase', 'search'], null, null],
  ])('%j', async (query, commands, name, output) => {
    await open()
    await type(query)
    expect(bridge.invoked.map(([cmd]) => cmd)).toEqual(commands)
    if (name === null) {
      expect(bridge.invoked).toEqual([
        ['expand_phrase', { abbr: query }],
        ['search', { query }],
      ])
      expect(shown('.plugin-result')).toBe(false)
    } else {
      expect(text('.plugin-name')).toBe(name)
      expect(text('.plugin-output')).toMatch(output!)
    }
  })

  test('the query is trimmed; a phrase hit stops before the search', async () => {
    await open({ expand_phrase: ({ abbr }) => (abbr === 'sig' ? { id: 1, abbr: 'sig', expansion: 'Best,\nMe', description: '', created_at: 0 } : null) })
    await type('  sig  ')
    expect(bridge.invoked).toEqual([['expand_phrase', { abbr: 'sig' }]])
    expect(text('.phrase-name')).toBe('短语: sig')
    expect(wrapper.find('.phrase-text').element.textContent).toBe('Best,\nMe')
    expect(shown('.results')).toBe(false)
  })

  test.each([
    ['an empty expansion', () => ({ id: 1, abbr: 'x', expansion: '', description: '', created_at: 0 })],
    ['a failing lookup', () => { throw new Error('no store') }],
  ])('%s goes on to the search', async (_, expandPhrase) => {
    await open({ expand_phrase: expandPhrase, search: () => ({ results: rows(2), total: 2 }) })
    await type('x')
    expect(bridge.invoked.map(([cmd]) => cmd)).toEqual(['expand_phrase', 'search'])
    expect(wrapper.findAll('.result-item')).toHaveLength(2)
  })

  test('a failed search logs, empties the list and shows the tool hint', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    let fail = false
    await open({ search: () => { if (fail) throw new Error('db locked'); return { results: rows(3), total: 3 } } })
    await type('ab')
    expect(wrapper.findAll('.result-item')).toHaveLength(3)
    fail = true
    await type('abc')
    expect(log).toHaveBeenCalledWith('Search failed:', expect.objectContaining({ message: 'db locked' }))
    expect(shown('.results')).toBe(false)
    expect(text('.hint-bar')).toBe('计算器: 输入数学表达式 | JSON: 输入JSON | 时间戳: 输入数字 | 颜色: 输入#hex')
  })

  test('typing is debounced: one run 50 ms after the last keystroke', async () => {
    await open()
    await wrapper.find('input').setValue('a')
    await vi.advanceTimersByTimeAsync(30)
    await wrapper.find('input').setValue('ab')
    await vi.advanceTimersByTimeAsync(49)
    expect(bridge.invoked).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(bridge.invoked).toEqual([['expand_phrase', { abbr: 'ab' }], ['search', { query: 'ab' }]])
  })

  test('a reply of an older run never replaces the newer list', async () => {
    const slow = deferred<unknown>()
    await open({ search: ({ query }) => (query === 'a' ? slow.promise : { results: [row(9)], total: 1 }) })
    await type('a')
    await type('ab')
    expect(text('.result-name')).toBe('App 9')
    slow.resolve({ results: rows(5), total: 5 })
    await flushPromises()
    expect(wrapper.findAll('.result-item')).toHaveLength(1)
    expect(text('.result-name')).toBe('App 9')
  })

  test('a reply that arrives after the box was hidden is dropped', async () => {
    const slow = deferred<unknown>()
    await open({ search: () => slow.promise })
    await type('abc')
    await press('Escape')
    slow.resolve({ results: rows(4), total: 4 })
    await flushPromises()
    bridge.emit('toggle-box', true)
    await flushPromises()
    expect(shown('.results')).toBe(false)
    expect(text('.hint-bar')).toBe('↑↓ 选择 · Enter 启动 · Esc 关闭 · Tab 插件')
  })

  test('clearing the input empties list and tool answer but keeps a matched phrase', async () => {
    await open({ expand_phrase: ({ abbr }) => (abbr === 'sig' ? { id: 1, abbr: 'sig', expansion: 'Best', description: '', created_at: 0 } : null) })
    await type('sig')
    await type('uuid')
    expect(shown('.plugin-result')).toBe(true)
    expect(shown('.phrase-result')).toBe(true)
    await type('')
    expect(shown('.plugin-result')).toBe(false)
    expect(shown('.phrase-result')).toBe(true)
  })
})

describe('keys', () => {
  test('arrows move the highlight and stop at both ends', async () => {
    await open({ search: () => ({ results: rows(3), total: 3 }) })
    await type('app')
    const active = () => wrapper.findAll('.result-item').findIndex((r) => r.classes('active'))
    expect(active()).toBe(0)
    await press('ArrowUp')
    expect(active()).toBe(0)
    await press('ArrowDown')
    await press('ArrowDown')
    await press('ArrowDown')
    expect(active()).toBe(2)
    await press('ArrowUp')
    expect(active()).toBe(1)
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ block: 'nearest' })
  })

  test('Enter launches the highlighted row with its fields, then clears and hides', async () => {
    await open({ search: () => ({ results: [row(1), row(7, { name: 'Term', target: '/usr/bin/term', category: 'file' })], total: 2 }) })
    await type('t')
    await press('ArrowDown')
    await press('Enter')
    expect(bridge.invoked.at(-1)).toEqual(['launch_result', { itemId: 7, name: 'Term', target: '/usr/bin/term', category: 'file' }])
    expect(bridge.requested.at(-1)).toBe('plugin:window|hide')
    expect(isVisible()).toBe(false)
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('')
  })

  test.each([{ isComposing: true }, { keyCode: 229 }])('Enter that ends an input-method composition (%j) is ignored', async (init) => {
    await open({ search: () => ({ results: rows(2), total: 2 }) })
    await type('a')
    await wrapper.find('input').trigger('keydown', { key: 'Enter', ...init })
    await flushPromises()
    expect(bridge.invoked.map(([cmd]) => cmd)).not.toContain('launch_result')
  })

  test('a failed launch logs and leaves the box as it was', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await open({ search: () => ({ results: rows(2), total: 2 }), launch_result: () => { throw new Error('not found') } })
    await type('a')
    await press('Enter')
    expect(log).toHaveBeenCalledWith('Launch failed:', expect.objectContaining({ message: 'not found' }))
    expect(bridge.requested).not.toContain('plugin:window|hide')
    expect(isVisible()).toBe(true)
    expect(wrapper.findAll('.result-item')).toHaveLength(2)
  })

  test('a click launches that row; hovering highlights it', async () => {
    await open({ search: () => ({ results: rows(3), total: 3 }) })
    await type('a')
    const items = wrapper.findAll('.result-item')
    await items[2]!.trigger('mouseenter')
    expect(items[2]!.classes()).toContain('active')
    await items[1]!.trigger('click')
    await flushPromises()
    expect(bridge.invoked.at(-1)).toEqual(['launch_result', { itemId: 2, name: 'App 2', target: '/t/2', category: 'program' }])
  })

  test('Enter copies the phrase first, even under a tool answer', async () => {
    await open({ expand_phrase: ({ abbr }) => (abbr === 'sig' ? { id: 1, abbr: 'sig', expansion: 'Best', description: '', created_at: 0 } : null) })
    await type('sig')
    await type('=calc:1+1')
    await press('Enter')
    expect(clipboard.writeText).toHaveBeenCalledWith('Best')
    expect(bridge.requested.at(-1)).toBe('plugin:window|hide')
  })

  test('Enter copies all lines of a tool answer', async () => {
    await open()
    await type('=color:#22D3EE')
    await press('Enter')
    expect(clipboard.writeText).toHaveBeenCalledWith('RGB(34, 211, 238)\nHSL: HSL(188, 86%, 53%)\n#22D3EE')
    expect(isVisible()).toBe(false)
  })

  test('a failed clipboard write leaves the box shown and filled', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    clipboard.writeText.mockRejectedValue(new Error('denied'))
    await open()
    await type('=calc:2')
    await press('Enter')
    expect(isVisible()).toBe(true)
    expect(text('.plugin-output')).toBe('2')
    expect(bridge.requested).not.toContain('plugin:window|hide')
  })

  test('Enter with nothing to copy or launch does nothing', async () => {
    await open()
    await type('zzz')
    await press('Enter')
    expect(clipboard.writeText).not.toHaveBeenCalled()
    expect(bridge.invoked.map(([cmd]) => cmd)).not.toContain('launch_result')
    expect(isVisible()).toBe(true)
  })

  test('Tab reruns a tool: each press shows a new UUID', async () => {
    await open()
    await type('=uuid:generate')
    const first = text('.plugin-output')
    await press('Tab')
    const second = text('.plugin-output')
    expect(second).toMatch(UUID)
    expect(second).not.toBe(first)
  })

  test('Tab drops a matched phrase and searches again', async () => {
    let calls = 0
    await open({ expand_phrase: () => (calls++ === 0 ? { id: 1, abbr: 'sig', expansion: 'Best', description: '', created_at: 0 } : null) })
    await type('sig')
    await press('Tab')
    expect(shown('.phrase-result')).toBe(false)
    expect(bridge.invoked.map(([cmd]) => cmd)).toEqual(['expand_phrase', 'expand_phrase', 'search'])
  })

  test('Escape while the debounce is pending hides; the late run finds an empty input', async () => {
    await open()
    await wrapper.find('input').setValue('abc')
    await press('Escape')
    expect(isVisible()).toBe(false)
    await vi.advanceTimersByTimeAsync(50)
    await flushPromises()
    expect(bridge.invoked).toEqual([])
  })
})

describe('Enter before the answer to the text is in', () => {
  // Two entries, each listed by its own name; the abbreviation "sig" is a phrase. A reply named
  // in `held` (command:query) waits until a "release" step lets it arrive.
  type Step = ['type', string] | ['settle'] | ['key', string] | ['release', string] | ['shell', boolean]
  const listed: Record<string, SearchResult[]> = {
    zqalpha: [row(1, { name: 'zqalpha.bat' })],
    zqbravo: [row(2, { name: 'zqbravo.bat' })],
  }
  const SHA = 'MD5:     不支持\nSHA1:    a9993e364706816aba3e25717850c26c9cd0d89d\n' +
    'SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'
  const listAlpha: Step[] = [['type', 'zqalpha'], ['settle']]

  test.each<[string, string[], Step[], { launched: number[]; copied: string[]; shown: boolean }]>([
    ['in the pause after the last key', [],
      [...listAlpha, ['type', 'zqbravo'], ['key', 'Enter']],
      { launched: [2], copied: [], shown: false }],
    ['while the search reply is out', ['search:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['settle'], ['key', 'Enter'], ['release', 'search:zqbravo']],
      { launched: [2], copied: [], shown: false }],
    ['while the phrase lookup is out', ['expand_phrase:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['settle'], ['key', 'Enter'], ['release', 'expand_phrase:zqbravo']],
      { launched: [2], copied: [], shown: false }],
    ['with nothing pending', [],
      [...listAlpha, ['key', 'Enter']],
      { launched: [1], copied: [], shown: false }],
    ['while an older reply is out too, that arrives first', ['search:zqalpha', 'search:zqbravo'],
      [['type', 'zqalpha'], ['settle'], ['type', 'zqbravo'], ['settle'], ['key', 'Enter'],
        ['release', 'search:zqalpha'], ['release', 'search:zqbravo']],
      { launched: [2], copied: [], shown: false }],
    ['while an older reply is out too, that arrives last', ['search:zqalpha', 'search:zqbravo'],
      [['type', 'zqalpha'], ['settle'], ['type', 'zqbravo'], ['settle'], ['key', 'Enter'],
        ['release', 'search:zqbravo'], ['release', 'search:zqalpha']],
      { launched: [2], copied: [], shown: false }],
    ['pressed twice while the reply is out', ['search:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['settle'], ['key', 'Enter'], ['key', 'Enter'], ['release', 'search:zqbravo']],
      { launched: [2], copied: [], shown: false }],
    ['then Escape while it waits', ['search:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['key', 'Enter'], ['key', 'Escape'], ['release', 'search:zqbravo']],
      { launched: [], copied: [], shown: false }],
    ['then a hide by the shell while it waits', ['search:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['settle'], ['key', 'Enter'], ['shell', false], ['release', 'search:zqbravo']],
      { launched: [], copied: [], shown: false }],
    ['after an Enter that a hide ended while its reply never came', ['search:zqbravo'],
      [...listAlpha, ['type', 'zqbravo'], ['key', 'Enter'], ['key', 'Escape'], ['shell', true],
        ['type', 'zqbravo'], ['key', 'Enter'], ['release', 'search:zqbravo']],
      { launched: [2], copied: [], shown: false }],
    ['on a phrase, in the pause', [],
      [...listAlpha, ['type', 'sig'], ['key', 'Enter']],
      { launched: [], copied: ['Best'], shown: false }],
    ['on a phrase, while its lookup is out', ['expand_phrase:sig'],
      [...listAlpha, ['type', 'sig'], ['settle'], ['key', 'Enter'], ['release', 'expand_phrase:sig']],
      { launched: [], copied: ['Best'], shown: false }],
    ['on a tool call, in the pause', [],
      [...listAlpha, ['type', '=calc:1+2'], ['key', 'Enter']],
      { launched: [], copied: ['3'], shown: false }],
    ['on a tool whose answer takes a while', [],
      [...listAlpha, ['type', '=hash:abc'], ['key', 'Enter']],
      { launched: [], copied: [SHA], shown: false }],
  ])('Enter %s', async (_, held, steps, want) => {
    const waiting = new Map<string, ReturnType<typeof deferred<unknown>>>()
    const answer = (key: string, value: unknown) => {
      if (!held.includes(key)) return value
      const reply = deferred<unknown>()
      waiting.set(key, reply)
      return reply.promise.then(() => value)
    }
    await open({
      expand_phrase: ({ abbr }) =>
        answer(`expand_phrase:${abbr}`, abbr === 'sig' ? { id: 1, abbr: 'sig', expansion: 'Best', description: '', created_at: 0 } : null),
      search: ({ query }) => answer(`search:${query}`, { results: listed[query as string] ?? [], total: 0 }),
    })
    for (const step of steps) {
      if (step[0] === 'type') await wrapper.find('input').setValue(step[1])
      else if (step[0] === 'settle') await vi.advanceTimersByTimeAsync(50)
      else if (step[0] === 'key') await wrapper.find('input').trigger('keydown', { key: step[1] })
      else if (step[0] === 'shell') bridge.emit('toggle-box', step[1])
      else waiting.get(step[1])!.resolve(null)
      await flushPromises()
    }
    await vi.advanceTimersByTimeAsync(50)
    const outcome = () => ({
      launched: bridge.invoked.filter(([cmd]) => cmd === 'launch_result').map(([, p]) => p.itemId),
      copied: clipboard.writeText.mock.calls.map(([t]) => t),
      shown: isVisible(),
    })
    // The digests of the hash tool are computed off the script thread: poll for them.
    await vi.waitFor(() => expect(outcome()).toEqual(want))
  })
})

describe('window events', () => {
  test('toggle-box follows its payload and flips without one; showing focuses the input', async () => {
    await open()
    expect(isVisible()).toBe(true)
    expect(document.activeElement).toBe(wrapper.find('input').element)
    bridge.emit('toggle-box', false)
    await flushPromises()
    expect(isVisible()).toBe(false)
    bridge.emit('toggle-box', false)
    await flushPromises()
    expect(isVisible()).toBe(false)
    bridge.emit('toggle-box')
    await flushPromises()
    expect(isVisible()).toBe(true)
  })

  test('subscriptions go through the listen request first', async () => {
    await open()
    const listens = bridge.messages.filter((m) => m.kind === 'request' && m.name === 'plugin:event|listen')
    expect(listens.map((m) => m.payload)).toEqual([{ event: 'toggle-box' }, { event: 'window-focus' }, { event: 'window-blur' }])
  })

  test.each([
    ['', true],
    ['abc', false],
  ])('losing focus with input %j hides: %s', async (query, hides) => {
    await open()
    await type(query)
    bridge.emit('window-blur')
    await flushPromises()
    expect(isVisible()).toBe(!hides)
    expect(bridge.requested.includes('plugin:window|hide')).toBe(hides)
  })
})

describe('drawing', () => {
  test('nothing shows before the first toggle-box', async () => {
    bridge = new FakeBridge().install()
    wrapper = mount(LaunchBox)
    await flushPromises()
    await pastPredraw()
    expect(isVisible()).toBe(false)
  })

  test('rows show name, target, category icon and class, and a badge only when launched', async () => {
    await open({
      search: () => ({
        results: [row(1, { launched: 3, category: 'url', name: 'Docs', target: 'https://x.test' }), row(2, { category: 'weird' }), ...rows(12).slice(2)],
        total: 12,
      }),
    })
    await type('d')
    const items = wrapper.findAll('.result-item')
    expect(text('.search-count')).toBe('12 项')
    expect(text('.search-icon')).toBe('🌐')
    expect(items[0]!.classes()).toEqual(expect.arrayContaining(['result-item', 'cat-url', 'active']))
    expect(items[0]!.find('.result-name').text()).toBe('Docs')
    expect(items[0]!.find('.result-path').text()).toBe('https://x.test')
    expect(items[0]!.find('.result-badge').text()).toBe('3次')
    expect(items[1]!.find('.result-icon').text()).toBe('🔍')
    expect(items[1]!.find('.result-badge').exists()).toBe(false)
  })

  test('placeholder and hint bars follow the input', async () => {
    await open()
    const input = () => wrapper.find('input').element as HTMLInputElement
    expect(input().placeholder).toBe('搜索程序、文件、设置、网址...')
    expect(wrapper.findAll('.hint-bar').map((h) => h.text())).toEqual(['↑↓ 选择 · Enter 启动 · Esc 关闭 · Tab 插件'])
    await type('q')
    expect(input().placeholder).toBe('')
    expect(wrapper.findAll('.hint-bar').map((h) => h.text())).toEqual([
      '计算器: 输入数学表达式 | JSON: 输入JSON | 时间戳: 输入数字 | 颜色: 输入#hex',
    ])
  })
})
