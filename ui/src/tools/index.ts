import type { BuiltinTool, ToolResult } from './types'
import { base64 } from './base64'
import { calc } from './calc'
import { color } from './color'
import { exchange } from './exchange'
import { hash } from './hash'
import { jsonFormat } from './jsonFormat'
import { timestamp } from './timestamp'
import { translate } from './translate'
import { urlEncode } from './urlEncode'
import { uuid } from './uuid'

export type { BuiltinTool, ToolResult, ToolResultType } from './types'
export { formatHsl } from './color'
export { exchangeRates } from './exchange'
export { translateWords } from './translate'

const sync =
  (fn: (input: string) => ToolResult) =>
  async (input: string): Promise<ToolResult> =>
    fn(input)

/** The ten tools, in the order the plugins tab lists them. */
export const builtinTools: readonly BuiltinTool[] = Object.freeze([
  { id: 'calc', name: '计算器', icon: '🧮', description: '输入数学表达式，如 2+3*4', execute: sync(calc) },
  { id: 'json-format', name: 'JSON 格式化', icon: '📋', description: '格式化 JSON 字符串', execute: sync(jsonFormat) },
  { id: 'timestamp', name: '时间戳转换', icon: '🕐', description: '输入时间戳或日期字符串', execute: sync(timestamp) },
  { id: 'color', name: '颜色转换', icon: '🎨', description: '输入十六进制颜色，如 #22D3EE', execute: sync(color) },
  { id: 'uuid', name: 'UUID 生成', icon: '🔑', description: '输入 generate 生成 UUID', execute: sync(uuid) },
  { id: 'base64', name: 'Base64 编解码', icon: '🔤', description: '输入文本自动编码，输入 =decode:xxx 解码', execute: sync(base64) },
  { id: 'url-encode', name: 'URL 编码', icon: '🌐', description: '输入文本自动 URL 编码', execute: sync(urlEncode) },
  { id: 'hash', name: 'Hash 计算', icon: '#️⃣', description: '输入文本计算 MD5/SHA1/SHA256', execute: hash },
  { id: 'exchange', name: '汇率换算', icon: '💱', description: '输入 USD/CNY/EUR/JPY 金额自动换算', execute: sync(exchange) },
  { id: 'translate', name: '简易翻译', icon: '🌐', description: '输入 中文→英文 或 English→中文', execute: sync(translate) },
])

export function getTools(): readonly BuiltinTool[] {
  return builtinTools
}

/** The tool with exactly this id (case-sensitive), if any. */
export function findTool(id: string): BuiltinTool | undefined {
  return builtinTools.find((t) => t.id === id)
}
