// @vitest-environment node
import { describe, expect, test } from 'vitest'
import { exchangeRates, findTool, formatHsl, getTools, translateWords, type ToolResult } from '../../src/tools'

async function run(id: string, input: string): Promise<ToolResult> {
  return findTool(id)!.execute(input)
}

const ok = (output: string, type: ToolResult['type'] = 'text'): ToolResult => ({ output, type })
const fail = (output: string): ToolResult => ({ output, type: 'error' })

test('the table lists the ten tools in order and looks ids up exactly', () => {
  expect(getTools().map((t) => t.id)).toEqual([
    'calc', 'json-format', 'timestamp', 'color', 'uuid', 'base64', 'url-encode', 'hash', 'exchange', 'translate',
  ])
  expect(findTool('calc')?.name).toBe('计算器')
  expect(findTool('CALC')).toBeUndefined()
  expect(findTool('')).toBeUndefined()
})

describe('calc', () => {
  const INVALID = fail('表达式无效')
  test.each([
    ['2+3*4', ok('14', 'number')],
    ['(2+3)*4', ok('20', 'number')],
    [' 1 + 2 ', ok('3', 'number')],
    ['10-4-3', ok('3', 'number')],
    ['2**3**2', ok('512', 'number')],
    ['2**-1', ok('0.5', 'number')],
    ['(-2)**2', ok('4', 'number')],
    ['-7%3', ok('-1', 'number')],
    ['--3', ok('3', 'number')],
    ['+-3', ok('-3', 'number')],
    ['.1+.2', ok('0.30000000000000004', 'number')],
    ['1e3+1.', ok('1001', 'number')],
    ['1/0', ok('Infinity', 'number')],
    ['0/0', ok('NaN', 'number')],
    ['1e21*10', ok('1e+22', 'number')],
    ['-2**2', INVALID],
    ['', INVALID],
    ['2+', INVALID],
    ['(1', INVALID],
    ['1)', INVALID],
    ['2 3', INVALID],
    ['1..2', INVALID],
    ['0x10', INVALID],
    ['alert(1)', INVALID],
    ['Math.PI', INVALID],
    ['=calc', INVALID],
    ['('.repeat(200000) + '1' + ')'.repeat(200000), INVALID],
  ])('%j', async (input, expected) => {
    expect(await run('calc', input)).toEqual(expected)
  })
})

describe('json-format', () => {
  test.each([
    [' [1,2] ', ok('[\n  1,\n  2\n]', 'json')],
    ['"abc"', ok('"abc"', 'json')],
    ['{"a":1,"b":{},"c":[],"a":2}', ok('{\n  "a": 2,\n  "b": {},\n  "c": []\n}', 'json')],
    ['{"x":[{"y":null}]}', ok('{\n  "x": [\n    {\n      "y": null\n    }\n  ]\n}', 'json')],
    ['1.50', ok('1.5', 'json')],
    ['1E2', ok('100', 'json')],
    // Keys stay in their written order, integer-like ones too; a repeated key keeps its first
    // place and its last value.
    ['{"b":1,"1":2}', ok('{\n  "b": 1,\n  "1": 2\n}', 'json')],
    ['{"z":{"10":0,"2":1,"a":2},"0":[{"b":0,"a":1}]}',
      ok('{\n  "z": {\n    "10": 0,\n    "2": 1,\n    "a": 2\n  },\n  "0": [\n    {\n      "b": 0,\n      "a": 1\n    }\n  ]\n}', 'json')],
    ['{"2":1,"1":2,"2":{"x":3}}', ok('{\n  "2": {\n    "x": 3\n  },\n  "1": 2\n}', 'json')],
    ['{"__proto__":1,"":2}', ok('{\n  "__proto__": 1,\n  "": 2\n}', 'json')],
    ['abc', fail('无效的 JSON')],
    ['{"a":1,}', fail('无效的 JSON')],
    ['{"a" 1}', fail('无效的 JSON')],
    ['[1] [2]', fail('无效的 JSON')],
    ['', fail('无效的 JSON')],
  ])('%j', async (input, expected) => {
    expect(await run('json-format', input)).toEqual(expected)
  })

  // Apart from the key order, the text is the one the platform's own pretty printer writes.
  test.each([
    ' \t\r\n{ "s" : "\\u0041\\/\\\\\\"\\n\\ud800\\u2028你" , "n" : [ -0, 1e400, 1E-7, 0.1, 12345678901234567890, -1.5e+3 ] } ',
    '[true,false,null,[],{},[[]],{"a":{}},"]}{[,:"]',
    '"{\\"a\\":1}"',
    '-12.5e-1',
  ])('%j prints as the platform does', async (input) => {
    expect(await run('json-format', input)).toEqual(ok(JSON.stringify(JSON.parse(input), null, 2), 'json'))
  })
})

describe('timestamp (zone UTC+8)', () => {
  test.each([
    ['0', ok('1970/1/1 08:00:00')],
    [' 16 ', ok('1970/1/1 08:00:16')],
    ['0x10', ok('1970/1/1 08:00:16')],
    ['1.6e1', ok('1970/1/1 08:00:16')],
    ['999999999999', ok('33658/9/27 09:46:39')],
    ['1000000000000', ok('2001/9/9 09:46:40')],
    ['9e15', ok('Invalid Date')],
    ['Infinity', ok('Invalid Date')],
    ['2024-01-15', ok('1705276800', 'number')],
    ['2024-01-15T08:00:00', ok('1705276800', 'number')],
    ['2024-01-15T00:00:00.999Z', ok('1705276800', 'number')],
    ['abc', fail('无法识别')],
    ['', fail('无法识别')],
  ])('%j', async (input, expected) => {
    expect(await run('timestamp', input)).toEqual(expected)
  })
})

describe('color', () => {
  const INVALID = fail('无效的十六进制颜色')
  test.each([
    ['#22D3EE', ok('RGB(34, 211, 238)\nHSL: HSL(188, 86%, 53%)\n#22D3EE')],
    ['22d3ee', ok('RGB(34, 211, 238)\nHSL: HSL(188, 86%, 53%)\n22d3ee')],
    ['2#2D3EE', ok('RGB(34, 211, 238)\nHSL: HSL(188, 86%, 53%)\n2#2D3EE')],
    ['##22D3EE', INVALID],
    ['#FFF', INVALID],
    ['#22D3EEFF', INVALID],
    ['#GGGGGG', INVALID],
  ])('%j', async (input, expected) => {
    expect(await run('color', input)).toEqual(expected)
  })

  test.each([
    [[0, 0, 0], 'HSL(0, 0%, 0%)'],
    [[255, 255, 255], 'HSL(0, 0%, 100%)'],
    [[128, 128, 128], 'HSL(0, 0%, 50%)'],
    [[255, 0, 0], 'HSL(0, 100%, 50%)'],
    [[0, 255, 0], 'HSL(120, 100%, 50%)'],
    [[0, 0, 255], 'HSL(240, 100%, 50%)'],
    [[255, 0, 128], 'HSL(330, 100%, 50%)'], // red maximum with g < b wraps by 6
    [[255, 255, 0], 'HSL(60, 100%, 50%)'], // maximum shared by r and g counts as r
    [[0, 255, 255], 'HSL(180, 100%, 50%)'], // maximum shared by g and b counts as g
    [[255, 200, 200], 'HSL(0, 100%, 89%)'], // lightness above one half
  ] as Array<[[number, number, number], string]>)('formatHsl%j', ([r, g, b], expected) => {
    expect(formatHsl(r, g, b)).toBe(expected)
  })
})

describe('uuid', () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
  test('generate, in any case and with blanks, answers a new v4 UUID each time', async () => {
    const a = await run('uuid', '  Generate ')
    const b = await run('uuid', 'generate')
    expect(a.type).toBe('text')
    expect(a.output).toMatch(V4)
    expect(b.output).toMatch(V4)
    expect(a.output).not.toBe(b.output)
  })
  test.each(['generate2', 'uuid', ''])('%j answers the prompt', async (input) => {
    expect(await run('uuid', input)).toEqual(ok('输入 generate 生成 UUID'))
  })
})

describe('base64', () => {
  test.each([
    ['hello', ok('aGVsbG8=')],
    ['你好', ok('5L2g5aW9')],
    ['😀', ok('8J+YgA==')],
    ['', ok('')],
    ['a\ud800b', fail('编码失败')],
    ['=decode:aGVsbG8=', ok('hello')],
    ['=decode:aGVsbG8', ok('hello')],
    ['=decode: aGVs\nbG8= ', ok('hello')],
    ['=decode:5L2g5aW9', ok('你好')], // valid UTF-8 reads as text
    ['=decode:/w==', ok('\u00ff')], // not UTF-8: one character per byte
    ['=decode:aGVsbA=', fail('解码失败')], // padding that does not complete a group
    ['=decode:aGVsbG8==', fail('解码失败')],
    ['=decode:a', fail('解码失败')],
    ['=decode:aGV*', fail('解码失败')],
    ['=Decode:aGVsbG8=', ok('PURlY29kZTphR1ZzYkc4PQ==')],
  ])('%j', async (input, expected) => {
    expect(await run('base64', input)).toEqual(expected)
  })
})

describe('url-encode', () => {
  test.each([
    ['a b&c', ok('a%20b%26c')],
    ['你', ok('%E4%BD%A0')],
    ["AZaz09-_.!~*'()", ok("AZaz09-_.!~*'()")],
    ['/?#=', ok('%2F%3F%23%3D')],
    ['\udc00', fail('编码失败')],
  ])('%j', async (input, expected) => {
    expect(await run('url-encode', input)).toEqual(expected)
  })
})

test('hash: MD5 is never offered, SHA-1 and SHA-256 in lower-case hex', async () => {
  expect(await run('hash', 'abc')).toEqual(
    ok(
      'MD5:     不支持\n' +
        'SHA1:    a9993e364706816aba3e25717850c26c9cd0d89d\n' +
        'SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    ),
  )
})

describe('exchange', () => {
  test('the fixed rates, in display order', () => {
    expect(Object.entries(exchangeRates)).toEqual([
      ['USD', 1], ['CNY', 7.25], ['EUR', 0.92], ['JPY', 155], ['GBP', 0.79], ['HKD', 7.8], ['KRW', 1330],
    ])
  })

  const FORMAT = fail('格式: 金额 币种 (如 100 USD)')
  const UNSUPPORTED = fail('不支持的币种，支持 USD/CNY/EUR/JPY/GBP/HKD/KRW')
  test.each([
    ['100 usd', ok('100 USD =\nCNY: 725.00\nEUR: 92.00\nJPY: 15500.00\nGBP: 79.00\nHKD: 780.00\nKRW: 133000.00')],
    [' 1   cny ', ok('1 CNY =\nUSD: 0.14\nEUR: 0.13\nJPY: 21.38\nGBP: 0.11\nHKD: 1.08\nKRW: 183.45')],
    ['-5 usd', ok('-5 USD =\nCNY: -36.25\nEUR: -4.60\nJPY: -775.00\nGBP: -3.95\nHKD: -39.00\nKRW: -6650.00')],
    ['100.50 usd', ok('100.5 USD =\nCNY: 728.63\nEUR: 92.46\nJPY: 15577.50\nGBP: 79.40\nHKD: 783.90\nKRW: 133665.00')],
    ['12abc usd', ok('12 USD =\nCNY: 87.00\nEUR: 11.04\nJPY: 1860.00\nGBP: 9.48\nHKD: 93.60\nKRW: 15960.00')],
    ['100USD', FORMAT],
    ['100 usd x', FORMAT],
    ['', FORMAT],
    ['100 XYZ', UNSUPPORTED],
    ['abc usd', UNSUPPORTED],
    ['Infinity usd', UNSUPPORTED],
    ['100 constructor', UNSUPPORTED],
  ])('%j', async (input, expected) => {
    expect(await run('exchange', input)).toEqual(expected)
  })
})

describe('translate', () => {
  test('44 entries: the 22 pairs Chinese to English, then the same pairs English to Chinese', () => {
    const entries = Object.entries(translateWords)
    expect(entries).toHaveLength(44)
    expect([entries[0], entries[10], entries[21], entries[22], entries[43]]).toEqual([
      ['你好', 'Hello'], ['晚安', 'Good night'], ['保存', 'Save'], ['Hello', '你好'], ['Save', '保存'],
    ])
    for (const [key, value] of entries) expect(translateWords[value]).toBe(key)
  })

  const MISS = ok('未收录该词，可输入: 你好/谢谢/再见/请/Hello/Thank you 等')
  test.each([
    ['你好', ok('你好 → Hello')],
    [' Hello ', ok('Hello → 你好')],
    ['Thank you', ok('Thank you → 谢谢')],
    ['保存', ok('保存 → Save')],
    ['Save', ok('Save → 保存')],
    ['hello', MISS],
    ['Thank  you', MISS],
    ['toString', MISS],
    ['', MISS],
  ])('%j', async (input, expected) => {
    expect(await run('translate', input)).toEqual(expected)
  })
})
