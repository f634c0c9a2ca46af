import type { ToolResult } from './types'
import { text } from './types'

const UNSUPPORTED = '不支持'

async function digestHex(algorithm: string, data: Uint8Array<ArrayBuffer>): Promise<string> {
  try {
    const digest = await crypto.subtle.digest(algorithm, data)
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('')
  } catch {
    // The Web Cryptography API offers no MD5, so that request is always refused.
    return UNSUPPORTED
  }
}

export async function hash(input: string): Promise<ToolResult> {
  const data = new TextEncoder().encode(input)
  const md5 = await digestHex('MD5', data)
  const sha1 = await digestHex('SHA-1', data)
  const sha256 = await digestHex('SHA-256', data)
  return text(`MD5:     ${md5}\nSHA1:    ${sha1}\nSHA256: ${sha256}`)
}
