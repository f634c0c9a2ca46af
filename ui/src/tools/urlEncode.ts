import type { ToolResult } from './types'
import { error, text } from './types'

export function urlEncode(input: string): ToolResult {
  try {
    return text(encodeURIComponent(input))
  } catch {
    // An unpaired surrogate has no UTF-8 form.
    return error('编码失败')
  }
}
