import { webcrypto } from 'node:crypto'

// The page's web views offer the Web Cryptography API everywhere. Node.js 18 (Debian 12's)
// has it only as node:crypto's webcrypto, not as the global that jsdom's window lacks too.
if (!globalThis.crypto?.subtle) {
  Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true, writable: true })
}
