import type { ToolResult } from './types'
import { error } from './types'

export function jsonFormat(input: string): ToolResult {
  let value: unknown
  try {
    value = JSON.parse(input)
  } catch {
    return error('无效的 JSON')
  }
  return { output: JSON.stringify(value, null, 2), type: 'json' }
}
