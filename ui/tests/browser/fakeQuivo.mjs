// Runs in the page before its own script (as the native bridge does): installs a frozen
// window.__QUIVO__ of the injected shape, answers commands from fixed data, and records every
// message and every content-security-policy violation for the test to read.
export function installFakeQuivo({ theme }) {
  const log = []
  const violations = []
  const handlers = new Map()
  window.__quivoLog = log
  window.__quivoViolations = violations
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(`${e.violatedDirective} blocked ${e.blockedURI || '(inline)'}`)
  })

  const results = [
    { id: 11, name: 'Visual Code', path: '/usr/share/applications/code.desktop', target: '/usr/bin/code', category: 'program', score: 3, launched: 12, last_used: 1700000000 },
    { id: 12, name: '终端', path: '/usr/share/applications/term.desktop', target: '/usr/bin/x-terminal-emulator', category: 'program', score: 2, launched: 3, last_used: null },
    { id: 13, name: '控制面板', path: 'control', target: 'control', category: 'setting', score: 1, launched: 0, last_used: null },
    { id: 14, name: '项目文档', path: 'https://docs.example.test', target: 'https://docs.example.test', category: 'url', score: 1, launched: 0, last_used: null },
    { id: 15, name: 'build.sh', path: '/home/user/bin/build.sh', target: '/home/user/bin/build.sh', category: 'file', score: 1, launched: 1, last_used: null },
  ]
  // As many rows as a search answers at most, for a list longer than the box.
  const fullList = Array.from({ length: 30 }, (_, n) => ({
    id: 100 + n, name: `条目 ${n + 1}`, path: `/opt/e/${n + 1}.sh`, target: `/opt/e/${n + 1}.sh`, category: 'file', score: 1, launched: 0, last_used: null,
  }))
  let phraseId = 3
  const phrases = [
    { id: 1, abbr: 'sig', expansion: '此致\n敬礼', description: '签名', created_at: 1700000000 },
    { id: 2, abbr: 'addr', expansion: '北京市海淀区', description: '', created_at: 1700000000 },
  ]
  const commands = {
    get_config: () => ({
      configVersion: 1,
      shortcuts: { toggleBox: 'Alt+Space' },
      general: { autoStart: true, theme, blacklistDirs: ['node_modules'], searchPaths: ['/home/user/bin'] },
    }),
    get_phrases: () => phrases,
    get_index_stats: () => ({ total: 128, programs: 42, files: 61, settings: 19, urls: 6 }),
    save_shortcuts: () => ({ ok: true }),
    save_general: () => ({ ok: true }),
    build_index: () => null,
    add_phrase: (p) => ({ id: phraseId++, created_at: 1700000000, ...p }),
    remove_phrase: () => null,
    expand_phrase: ({ abbr }) => phrases.find((p) => p.abbr === abbr) ?? null,
    search: ({ query }) => (query === 'all' ? { results: fullList, total: fullList.length } : { results, total: results.length }),
    launch_result: ({ name }) => `已启动 ${name}`,
  }
  const allowed = new Set(['plugin:event|listen', 'plugin:event|unlisten', 'plugin:window|hide', 'plugin:window|close'])

  const channel = Object.freeze({
    post(message) {
      // Copied as the web view's postMessage copies it: plain data only.
      message = structuredClone(message)
      log.push(message)
      if (message.kind === 'request') {
        return allowed.has(message.name)
          ? Promise.resolve(null)
          : Promise.reject(new Error(`Command ${message.name} not allowed by ACL`))
      }
      const command = commands[message.cmd]
      if (!command) return Promise.reject(new Error(`Command ${message.cmd} not found`))
      return Promise.resolve(JSON.parse(JSON.stringify(command(message.payload))))
    },
    on(name, handler) {
      const set = handlers.get(name) ?? new Set()
      set.add(handler)
      handlers.set(name, set)
      return () => set.delete(handler)
    },
    emit(name, payload) {
      for (const handler of handlers.get(name) ?? []) handler(payload)
    },
  })
  Object.defineProperty(window, '__QUIVO__', { value: channel, enumerable: false })
}
