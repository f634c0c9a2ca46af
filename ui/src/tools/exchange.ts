import type { ToolResult } from './types'
import { error, text } from './types'

/** Units of each currency per one US dollar, in display order; fixed, nothing updates them. */
export const exchangeRates: Readonly<Record<string, number>> = Object.freeze({
  USD: 1,
  CNY: 7.25,
  EUR: 0.92,
  JPY: 155,
  GBP: 0.79,
  HKD: 7.8,
  KRW: 1330,
})

const LEADING_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/
const FORMAT_HINT = '格式: 金额 币种 (如 100 USD)'
const UNSUPPORTED = '不支持的币种，支持 USD/CNY/EUR/JPY/GBP/HKD/KRW'

export function exchange(input: string): ToolResult {
  const parts = input.trim().split(/\s+/)
  if (parts.length !== 2) return error(FORMAT_HINT)
  const amountText = LEADING_NUMBER.exec(parts[0]!)?.[0]
  const code = parts[1]!.toUpperCase()
  // Own keys only: a code such as "CONSTRUCTOR" must not reach the object's prototype.
  const rate = Object.hasOwn(exchangeRates, code) ? exchangeRates[code] : undefined
  if (amountText === undefined || rate === undefined) return error(UNSUPPORTED)
  const amount = Number(amountText)
  const dollars = amount / rate
  const lines = [`${amount} ${code} =`]
  for (const [other, otherRate] of Object.entries(exchangeRates)) {
    // toFixed rounds the exact value half away from zero.
    if (other !== code) lines.push(`${other}: ${(dollars * otherRate).toFixed(2)}`)
  }
  return text(lines.join('\n'))
}
