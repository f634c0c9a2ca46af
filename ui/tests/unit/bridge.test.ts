import { afterEach, expect, test, vi } from 'vitest'
import { reactive } from 'vue'
import { closeWindow, hideWindow, invoke, listen, onFocusChanged } from '../../src/bridge'
import { FakeBridge } from './fakeBridge'

afterEach(() => {
  delete window.__QUIVO__
})

test('invoke posts the command with a plain copy of its arguments and resolves with the answer', async () => {
  const bridge = new FakeBridge({ search: ({ query }) => ({ results: [], total: query === 'x' ? 0 : 1 }) }).install()
  const general = reactive({ searchPaths: ['/a'], theme: 'dark' })
  expect(await invoke('search', { query: 'x' })).toEqual({ results: [], total: 0 })
  await expect(invoke('save_general', { general })).rejects.toThrow('Command save_general not found')
  expect(bridge.messages).toEqual([
    { kind: 'invoke', cmd: 'search', payload: { query: 'x' } },
    { kind: 'invoke', cmd: 'save_general', payload: { general: { searchPaths: ['/a'], theme: 'dark' } } },
  ])
})

test('a command error rejects with its own text', async () => {
  new FakeBridge({ launch_result: () => { throw new Error('启动失败') } }).install()
  await expect(invoke('launch_result', {})).rejects.toThrow('启动失败')
})

test('listen asks for permission first and registers only when granted', async () => {
  const bridge = new FakeBridge().install()
  const seen: unknown[] = []
  const off = await listen('toggle-box', (p) => seen.push(p))
  bridge.emit('toggle-box', true)
  off()
  bridge.emit('toggle-box', false)
  expect(seen).toEqual([true])
  expect(bridge.messages).toEqual([
    { kind: 'request', name: 'plugin:event|listen', payload: { event: 'toggle-box' } },
    { kind: 'request', name: 'plugin:event|unlisten', payload: { event: 'toggle-box' } },
  ])

  const on = vi.fn()
  window.__QUIVO__ = { post: async () => { throw new Error('Command plugin:event|listen not allowed by ACL') }, on, emit: () => {} }
  await expect(listen('toggle-box', () => {})).rejects.toThrow('not allowed by ACL')
  expect(on).not.toHaveBeenCalled()
})

test('focus changes map window-focus to true and window-blur to false', async () => {
  const bridge = new FakeBridge().install()
  const seen: boolean[] = []
  await onFocusChanged((f) => seen.push(f))
  bridge.emit('window-blur')
  bridge.emit('window-focus')
  expect(seen).toEqual([false, true])
})

test('window requests use the framework names', async () => {
  const bridge = new FakeBridge().install()
  await hideWindow()
  await closeWindow()
  expect(bridge.requested).toEqual(['plugin:window|hide', 'plugin:window|close'])
})

test('without the native bridge every call rejects', async () => {
  await expect(invoke('get_config')).rejects.toThrow('native bridge unavailable')
  await expect(hideWindow()).rejects.toThrow('native bridge unavailable')
})
