import type { ToolResult } from './types'
import { text } from './types'

const PAIRS: ReadonlyArray<readonly [string, string]> = [
  ['你好', 'Hello'],
  ['谢谢', 'Thank you'],
  ['再见', 'Goodbye'],
  ['请', 'Please'],
  ['对不起', 'Sorry'],
  ['是的', 'Yes'],
  ['不是', 'No'],
  ['好的', 'OK'],
  ['早上好', 'Good morning'],
  ['晚上好', 'Good evening'],
  ['晚安', 'Good night'],
  ['今天', 'Today'],
  ['明天', 'Tomorrow'],
  ['昨天', 'Yesterday'],
  ['工作', 'Work'],
  ['休息', 'Rest'],
  ['文件', 'File'],
  ['设置', 'Settings'],
  ['搜索', 'Search'],
  ['打开', 'Open'],
  ['关闭', 'Close'],
  ['保存', 'Save'],
]

/** Chinese to English, then the same pairs English to Chinese; exact, case-sensitive keys. */
export const translateWords: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries([...PAIRS, ...PAIRS.map(([zh, en]) => [en, zh] as const)]),
)

const MISS = '未收录该词，可输入: 你好/谢谢/再见/请/Hello/Thank you 等'

export function translate(input: string): ToolResult {
  const word = input.trim()
  // Own keys only: "toString" and the like are not words of the list.
  return text(Object.hasOwn(translateWords, word) ? `${word} → ${translateWords[word]}` : MISS)
}
