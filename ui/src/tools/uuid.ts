import type { ToolResult } from './types'
import { text } from './types'

/** A random version-4 UUID (RFC 9562) in canonical lower-case form. */
export function randomUuid(): string {
  // getRandomValues is available in every context, randomUUID only in secure ones.
  const b = crypto.getRandomValues(new Uint8Array(16))
  b[6] = (b[6]! & 0x0f) | 0x40
  b[8] = (b[8]! & 0x3f) | 0x80
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export function uuid(input: string): ToolResult {
  if (input.trim().toLowerCase() !== 'generate') return text('输入 generate 生成 UUID')
  return text(randomUuid())
}
