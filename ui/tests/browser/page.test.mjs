// Browser test of the built page: Debian's Chromium, headless, loads the page from a loopback
// server under the strict policy with a fake native bridge, drives both views with the
// keyboard and mouse, and saves screenshots of each view in dark and light.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { build } from 'vite'
import { installFakeQuivo } from './fakeQuivo.mjs'
import { serve } from './server.mjs'

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const outputDir = join(uiDir, 'test-output')
const distDir = join(outputDir, 'dist')
const CHROMIUM = process.env.QUIVO_CHROMIUM ?? '/usr/bin/chromium'

let server
let context
let userDataDir

before(async () => {
  mkdirSync(outputDir, { recursive: true })
  await build({ root: uiDir, logLevel: 'warn', build: { outDir: distDir, emptyOutDir: true } })
  server = await serve(distDir)
  userDataDir = mkdtempSync(join(tmpdir(), 'quivo-chromium-'))
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  // Nothing but the loopback server is ever reached.
  await context.route('**/*', (route) =>
    route.request().url().startsWith(`${server.origin}/`) ? route.continue() : route.abort('blockedbyclient'),
  )
})

after(async () => {
  await context?.close()
  await server?.close()
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true })
})

/** Opens the page with the fake bridge; every page error, console error or policy violation fails the test. */
async function openPage(t, { fragment = '', theme = 'dark', size = { width: 600, height: 400 } } = {}) {
  const page = await context.newPage()
  await page.setViewportSize(size)
  const problems = []
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`))
  page.on('console', (msg) => {
    if (msg.type() === 'error' || msg.type() === 'warning') problems.push(`console ${msg.type()}: ${msg.text()}`)
  })
  page.on('requestfailed', (req) => problems.push(`request failed: ${req.url()}`))
  await page.addInitScript(installFakeQuivo, { theme })
  await page.goto(`${server.origin}/index.html${fragment}`)
  await page.waitForFunction(() => document.getElementById('app')?.children.length > 0)
  t.after(async () => {
    const violations = await page.evaluate(() => window.__quivoViolations)
    await page.close()
    assert.deepEqual([...problems, ...violations], [])
  })
  return page
}

const messages = (page) => page.evaluate(() => window.__quivoLog)
const invoked = async (page) => (await messages(page)).filter((m) => m.kind === 'invoke').map((m) => [m.cmd, m.payload])
const requested = async (page) => (await messages(page)).filter((m) => m.kind === 'request').map((m) => m.name)
const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__QUIVO__.emit(n, p), [name, payload])
const rootProp = (page, name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name)
const rect = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect()
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }
  })

/**
 * The columns, relative to the element's left edge, in which the element as drawn differs from
 * its own background colour, looking at the middle half of its height (away from its border).
 * `restyle` applies inline styles first (through the style object, which the policy allows).
 */
async function inkColumns(page, locator, restyle) {
  await locator.evaluate((el, styles) => Object.assign(el.style, styles), restyle)
  const png = await locator.screenshot()
  await locator.evaluate((el, styles) => {
    for (const name of Object.keys(styles)) el.style[name] = ''
  }, restyle)
  // The picture is decoded by the page itself: a data: image drawn on a canvas.
  return page.evaluate(async (data) => {
    const img = new Image()
    img.src = `data:image/png;base64,${data}`
    await img.decode()
    const canvas = document.createElement('canvas')
    canvas.width = img.width
    canvas.height = img.height
    const g = canvas.getContext('2d')
    g.drawImage(img, 0, 0)
    const { data: px } = g.getImageData(0, 0, img.width, img.height)
    const at = (x, y) => px.slice(4 * (y * img.width + x), 4 * (y * img.width + x) + 3)
    const bg = at(3, Math.floor(img.height / 2))
    const columns = []
    for (let x = 3; x < img.width - 3; x++) {
      for (let y = Math.floor(img.height / 4); y < Math.ceil((3 * img.height) / 4); y++) {
        if (at(x, y).some((c, k) => Math.abs(c - bg[k]) > 24)) {
          columns.push(x)
          break
        }
      }
    }
    return columns
  }, png.toString('base64'))
}

test('the build emits index.html, one module script and one style sheet', () => {
  assert.deepEqual(readdirSync(distDir).sort(), ['assets', 'index.html'])
  const assets = readdirSync(join(distDir, 'assets'))
  assert.equal(assets.length, 2)
  const script = assets.find((f) => /^index-[\w-]+\.js$/.test(f))
  const sheet = assets.find((f) => /^index-[\w-]+\.css$/.test(f))
  assert.ok(script && sheet, `unexpected assets: ${assets}`)
  const html = readFileSync(join(distDir, 'index.html'), 'utf8')
  assert.match(html, /<html lang="zh-CN">/)
  assert.match(html, /<meta charset="UTF-8" \/>/)
  assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/)
  assert.match(html, /<title>易跃 Quivo<\/title>/)
  assert.match(html, /<style nonce="__QUIVO_STYLE_NONCE__">[^<]+<\/style>/)
  assert.match(html, new RegExp(`<script type="module" crossorigin src="/assets/${script}"></script>`))
  assert.match(html, new RegExp(`<link rel="stylesheet" crossorigin href="/assets/${sheet}">`))
  assert.match(html, /<body>\s*<div id="app"><\/div>\s*<\/body>/)
  assert.equal((html.match(/<script/g) ?? []).length, 1)
  const js = readFileSync(join(distDir, 'assets', script), 'utf8')
  assert.doesNotMatch(js, /\bnew Function\s*\(|\beval\s*\(/)
})

for (const theme of ['dark', 'light']) {
  describe(`launcher box, ${theme}`, () => {
    test('types, lists rows, moves with the arrows, launches with Enter, hides with Escape', async (t) => {
      const page = await openPage(t, { theme })
      const box = page.locator('.launch-box')
      assert.equal(await box.isVisible(), false)
      await emit(page, 'toggle-box', true)
      await box.waitFor({ state: 'visible' })
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'search-input')
      await page.waitForFunction((bg) => document.documentElement.style.getPropertyValue('--bg') === bg, theme === 'light' ? '#FFFFFF' : '#0A1626')

      await page.keyboard.type('co')
      // Keys may land in two debounce windows; the run for the whole text decides the list.
      await page.waitForFunction(() => window.__quivoLog.some((m) => m.cmd === 'search' && m.payload.query === 'co'))
      await page.locator('.result-item').first().waitFor()
      assert.equal(await page.locator('.result-item').count(), 5)
      assert.equal(await page.locator('.search-count').textContent(), '5 项')
      assert.equal(await page.locator('.result-item.active .result-name').textContent(), 'Visual Code')
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowUp')
      assert.equal(await page.locator('.result-item.active .result-name').textContent(), '终端')
      await page.waitForTimeout(200) // let the fade-in finish before the picture
      await page.screenshot({ path: join(outputDir, `box-${theme}.png`) })

      await page.keyboard.press('Enter')
      await box.waitFor({ state: 'hidden' })
      assert.deepEqual((await invoked(page)).filter(([cmd]) => cmd === 'launch_result'), [
        ['launch_result', { itemId: 12, name: '终端', target: '/usr/bin/x-terminal-emulator', category: 'program' }],
      ])
      assert.equal((await requested(page)).at(-1), 'plugin:window|hide')

      await emit(page, 'toggle-box', true)
      await box.waitFor({ state: 'visible' })
      assert.equal(await page.locator('.search-input').inputValue(), '')
      await page.keyboard.type('=color:#22D3EE')
      await page.waitForFunction(
        (text) => document.querySelector('.plugin-output')?.textContent === text,
        'RGB(34, 211, 238)\nHSL: HSL(188, 86%, 53%)\n#22D3EE',
      )
      await page.screenshot({ path: join(outputDir, `box-tool-${theme}.png`) })
      const hidesBefore = (await requested(page)).filter((n) => n === 'plugin:window|hide').length
      await page.keyboard.press('Escape')
      await box.waitFor({ state: 'hidden' })
      assert.equal((await requested(page)).filter((n) => n === 'plugin:window|hide').length, hidesBefore + 1)
    })

    test('the last row of a full list, reached with the arrows, ends above the box\'s bottom edge', async (t) => {
      const page = await openPage(t, { theme })
      await emit(page, 'toggle-box', true)
      await page.locator('.launch-box').waitFor({ state: 'visible' })
      await page.keyboard.type('all')
      await page.waitForFunction(() => document.querySelectorAll('.result-item').length === 30)
      for (let n = 0; n < 29; n++) await page.keyboard.press('ArrowDown')
      const last = page.locator('.result-item').last()
      assert.deepEqual(await last.getAttribute('class').then((c) => c.split(' ').includes('active')), true)
      await page.waitForTimeout(200) // the fade-in, and the scroll to the row
      const row = await rect(last)
      const box = await rect(page.locator('.launch-box'))
      // Inside the 1px border and the list's 4px bottom padding, away from the rounded corners.
      assert.ok(row.bottom <= box.bottom - 1 - 4, JSON.stringify({ row, box }))
      await page.screenshot({ path: join(outputDir, `box-full-list-${theme}.png`) })
    })
  })

  describe(`settings view, ${theme}`, () => {
    test('loads, switches tabs, adds a folder and saves in order', async (t) => {
      const page = await openPage(t, { theme, fragment: '#settings', size: { width: 660, height: 520 } })
      await page.locator('.stat-card').first().waitFor()
      assert.deepEqual((await invoked(page)).map(([cmd]) => cmd).filter((c) => c !== 'get_config').slice(0, 2), [
        'get_phrases',
        'get_index_stats',
      ])
      assert.equal(await rootProp(page, '--bg'), theme === 'light' ? '#FFFFFF' : '#0A1626')
      await page.screenshot({ path: join(outputDir, `settings-${theme}.png`) })

      // The check box is drawn in the theme's colours, not by the toolkit, in both states.
      const checkbox = page.locator('.setting-row input[type="checkbox"]')
      const boxLook = () =>
        checkbox.evaluate((el) => {
          const s = getComputedStyle(el)
          return [s.appearance, s.backgroundColor, s.borderTopColor, s.width, s.height]
        })
      const colour = (name) =>
        page.evaluate((n) => {
          const probe = document.createElement('i')
          probe.style.color = `var(${n})`
          document.body.append(probe)
          const c = getComputedStyle(probe).color
          probe.remove()
          return c
        }, name)
      assert.equal(await checkbox.isChecked(), true)
      assert.deepEqual(await boxLook(), ['none', await colour('--accent'), await colour('--accent'), '18px', '18px'])
      await checkbox.click()
      assert.equal(await checkbox.isChecked(), false)
      assert.deepEqual(await boxLook(), ['none', await colour('--bg-hover'), await colour('--text-dim'), '18px', '18px'])
      await checkbox.locator('xpath=..').screenshot({ path: join(outputDir, `settings-checkbox-${theme}.png`) })
      await checkbox.click()

      await page.locator('.tab', { hasText: '快捷短语' }).click()
      assert.deepEqual(await page.locator('.phrase-abbr').allTextContents(), ['sig', 'addr'])
      // A long unbroken abbreviation and description wrap inside their columns: nothing overlaps,
      // the expansion keeps room, the delete button stays whole inside the row.
      const longAbbr = 'x'.repeat(120)
      await page.locator('input[placeholder="缩写"]').fill(longAbbr)
      await page.locator('input[placeholder="展开内容"]').fill('一段很长的展开内容 '.repeat(8))
      await page.locator('input[placeholder="描述（可选）"]').fill('d'.repeat(90))
      await page.locator('.add-phrase .btn-primary').click()
      const row = page.locator('.phrase-item').last()
      await row.locator('.phrase-abbr', { hasText: longAbbr }).waitFor()
      const boxes = await row.evaluate((el) =>
        ['.phrase-abbr', '.phrase-expansion', '.phrase-desc', '.btn-small', ''].map((sel) => {
          const node = sel ? el.querySelector(sel) : el
          const r = node.getBoundingClientRect()
          return { left: r.left, right: r.right, height: r.height, scroll: node.scrollWidth, client: node.clientWidth }
        }),
      )
      const [abbr, expansion, desc, remove, whole] = boxes
      assert.ok(abbr.right <= expansion.left, JSON.stringify(boxes))
      assert.ok(expansion.right - expansion.left >= 100, JSON.stringify(boxes))
      // The expansion is what the row is about: no narrower than either long neighbour.
      const width = (b) => b.right - b.left
      assert.ok(width(expansion) >= width(abbr) && width(expansion) >= width(desc), JSON.stringify(boxes))
      assert.ok(expansion.right <= desc.left && desc.right <= remove.left, JSON.stringify(boxes))
      assert.ok(remove.right <= whole.right, JSON.stringify(boxes))
      assert.ok(abbr.scroll <= abbr.client && desc.scroll <= desc.client, JSON.stringify(boxes))
      assert.ok(abbr.height > 2 * remove.height, 'the abbreviation wraps onto several lines')
      await page.screenshot({ path: join(outputDir, `settings-phrases-${theme}.png`) })
      await page.locator('.tab', { hasText: '皮肤' }).click()
      assert.equal(await page.locator('.skin-card').count(), 4)
      await page.screenshot({ path: join(outputDir, `settings-skins-${theme}.png`) })
      await page.locator('.tab', { hasText: '常规' }).click()

      await page.locator('input[placeholder="添加索引目录..."]').fill('  /opt/tools  ')
      await page.locator('.add-path .btn-small').first().click()
      assert.deepEqual(await page.locator('.setting-section').first().locator('.path-text').allTextContents(), [
        '/home/user/bin',
        '/opt/tools',
      ])

      const before = (await invoked(page)).length
      await page.locator('.btn-primary', { hasText: '保存' }).click()
      await page.waitForFunction((n) => window.__quivoLog.filter((m) => m.kind === 'invoke').length >= n + 2, before)
      assert.deepEqual((await invoked(page)).slice(before), [
        ['save_shortcuts', { shortcuts: { toggleBox: 'Alt+Space' } }],
        [
          'save_general',
          { general: { autoStart: true, theme, blacklistDirs: ['node_modules'], searchPaths: ['/home/user/bin', '/opt/tools'] } },
        ],
      ])
      await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--item-padding') === '8px 16px')
      assert.equal(await rootProp(page, '--accent'), '#22D3EE')

      await page.locator('input[placeholder="添加索引目录..."]').focus()
      await page.keyboard.press('Escape')
      await page.waitForFunction(() => window.__quivoLog.some((m) => m.name === 'plugin:window|close'))
    })

    test('the theme drop-down ends its longest option before its arrow', async (t) => {
      const page = await openPage(t, { theme, fragment: '#settings', size: { width: 660, height: 520 } })
      const select = page.locator('.setting-row select')
      await page.locator('.stat-card').first().waitFor()
      // The widest option shown: the drop-down is as wide as its widest option.
      await select.selectOption('system')
      assert.equal(await select.evaluate((el) => el.selectedOptions[0].textContent), '跟随系统')
      const text = await inkColumns(page, select, { backgroundImage: 'none' })
      const arrow = await inkColumns(page, select, { color: 'transparent' })
      assert.ok(text.length > 0 && arrow.length > 0, JSON.stringify({ text, arrow }))
      assert.ok(text.at(-1) + 4 <= arrow[0], `text ends at ${text.at(-1)}, the arrow starts at ${arrow[0]}`)
      await select.screenshot({ path: join(outputDir, `settings-select-${theme}.png`) })
    })
  })
}

test('every page load carries a fresh style nonce, in the page and in style-src', () => {
  const nonces = server.loads.map((l) => l.nonce)
  assert.ok(nonces.length >= 4)
  assert.equal(new Set(nonces).size, nonces.length)
  for (const { nonce, body, policy } of server.loads) {
    assert.ok(body.includes(`<style nonce="${nonce}">`))
    assert.ok(policy.includes(`'nonce-${nonce}'`))
    assert.doesNotMatch(policy, /unsafe-eval/)
  }
})
