import type { ToolResult } from './types'
import { error, text } from './types'

// A whole-text number: decimal with sign, fraction and exponent, a 0x/0o/0b integer, or an infinity.
const NUMERIC = /^(?:[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|Infinity)|0[xX][0-9a-fA-F]+|0[oO][0-7]+|0[bB][01]+)$/

// Below this a number counts as seconds, from it on as milliseconds.
const MILLIS_FROM = 1e12

export function timestamp(input: string): ToolResult {
  const trimmed = input.trim()
  if (NUMERIC.test(trimmed)) {
    const n = Number(trimmed)
    const millis = n < MILLIS_FROM ? n * 1000 : n
    return text(new Date(millis).toLocaleString('zh-CN'))
  }
  const millis = Date.parse(input)
  if (Number.isNaN(millis)) return error('无法识别')
  return { output: String(Math.floor(millis / 1000)), type: 'number' }
}
