// Serves a built page from loopback the way the native asset protocol does: the page goes
// out with the strict content security policy, a fresh style nonce per load in place of the
// placeholder, and the bundle's hash as the only script source besides 'self'.
import { createHash, randomBytes } from 'node:crypto'
import { readFileSync, readdirSync } from 'node:fs'
import { createServer } from 'node:http'
import { extname, join } from 'node:path'

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' }
const NONCE_PLACEHOLDER = '__QUIVO_STYLE_NONCE__'

export function policy(nonce, scriptHashes) {
  // The asset and command-channel sources of the shipped policy are the native side's own
  // schemes; from a plain loopback server the page's own origin stands in for them.
  return [
    "default-src 'self'",
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "img-src 'self' data:",
    "connect-src 'self'",
    `script-src 'self' ${scriptHashes.join(' ')}`,
  ].join('; ')
}

/** Starts the server on 127.0.0.1 with an ephemeral port; resolves with { origin, close, loads }. */
export async function serve(dir) {
  const files = new Map()
  const scriptHashes = []
  for (const rel of ['index.html', ...readdirSync(join(dir, 'assets')).map((f) => `assets/${f}`)]) {
    const body = readFileSync(join(dir, rel))
    files.set(`/${rel}`, body)
    if (rel.endsWith('.js')) scriptHashes.push(`'sha256-${createHash('sha256').update(body).digest('base64')}'`)
  }
  const loads = []
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname
    // Unknown paths get the page, as the asset protocol's last fallback does.
    const key = files.has(path) ? path : '/index.html'
    let body = files.get(key)
    const headers = { 'Content-Type': TYPES[extname(key)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' }
    if (key === '/index.html') {
      const nonce = randomBytes(8).readBigUInt64BE().toString()
      body = Buffer.from(body.toString('utf8').replaceAll(NONCE_PLACEHOLDER, nonce))
      headers['Content-Security-Policy'] = policy(nonce, scriptHashes)
      loads.push({ nonce, body: body.toString('utf8'), policy: headers['Content-Security-Policy'] })
    }
    res.writeHead(200, headers)
    res.end(body)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return {
    origin: `http://127.0.0.1:${port}`,
    loads,
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}
