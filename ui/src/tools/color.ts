import type { ToolResult } from './types'
import { error, text } from './types'

const HEX6 = /^[0-9a-fA-F]{6}$/

/** Hue, saturation and lightness of an RGB colour (channels 0 to 255), rounded to whole numbers. */
export function formatHsl(r: number, g: number, b: number): string {
  const rf = r / 255
  const gf = g / 255
  const bf = b / 255
  const max = Math.max(rf, gf, bf)
  const min = Math.min(rf, gf, bf)
  const l = (max + min) / 2
  let h = 0
  let s = 0
  if (max !== min) {
    const d = max - min
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min)
    if (max === rf) h = (gf - bf) / d + (gf < bf ? 6 : 0)
    else if (max === gf) h = (bf - rf) / d + 2
    else h = (rf - gf) / d + 4
    h /= 6
  }
  return `HSL(${Math.round(h * 360)}, ${Math.round(s * 100)}%, ${Math.round(l * 100)}%)`
}

export function color(input: string): ToolResult {
  const hex = input.replace('#', '')
  if (!HEX6.test(hex)) return error('无效的十六进制颜色')
  const r = parseInt(hex.slice(0, 2), 16)
  const g = parseInt(hex.slice(2, 4), 16)
  const b = parseInt(hex.slice(4, 6), 16)
  return text(`RGB(${r}, ${g}, ${b})\nHSL: ${formatHsl(r, g, b)}\n${input}`)
}
