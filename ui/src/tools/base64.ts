import type { ToolResult } from './types'
import { error, text } from './types'

const DECODE_PREFIX = '=decode:'

/**
 * True when the text holds no unpaired surrogate, i.e. it has a UTF-8 form. String's own
 * isWellFormed is newer (ES2024) than the page's language level and than the Node.js 18 the
 * unit tests run on.
 */
export function isWellFormed(s: string): boolean {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i)
    if (c >= 0xd800 && c <= 0xdbff) {
      const next = s.charCodeAt(i + 1)
      if (!(next >= 0xdc00 && next <= 0xdfff)) return false
      i++
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return false
    }
  }
  return true
}

function encode(input: string): ToolResult {
  if (!isWellFormed(input)) return error('编码失败')
  let binary = ''
  for (const byte of new TextEncoder().encode(input)) binary += String.fromCharCode(byte)
  return text(btoa(binary))
}

// Decoding follows the web platform's forgiving-base64 rules (those of atob). Bytes that form
// valid UTF-8 are shown as that text; anything else shows one character per byte.
function decode(data: string): ToolResult {
  let binary: string
  try {
    binary = atob(data)
  } catch {
    return error('解码失败')
  }
  const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0))
  try {
    return text(new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes))
  } catch {
    return text(binary)
  }
}

export function base64(input: string): ToolResult {
  return input.startsWith(DECODE_PREFIX) ? decode(input.slice(DECODE_PREFIX.length)) : encode(input)
}
