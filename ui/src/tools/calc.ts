import type { ToolResult } from './types'
import { error } from './types'

// The page's policy forbids evaluating text as script, so expressions are parsed here:
//   expr    := term (("+" | "-") term)*
//   term    := power (("*" | "/" | "%") power)*
//   power   := unary | primary ["**" power]      (right-associative; a signed base needs parentheses)
//   unary   := ("+" | "-") unary | primary
//   primary := number | "(" expr ")"
// Numbers are decimal with optional fraction and exponent (12, 1.5, .5, 1., 2e3).
// Arithmetic follows JavaScript numbers, so 1/0 is Infinity and 0/0 is NaN.

type Token = { kind: 'num'; value: number } | { kind: 'op'; value: string }

const NUMBER = /^(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/
const OPERATOR = /^(?:\*\*|[-+*/%()])/
const SPACE = /^\s+/

class InvalidExpression extends Error {}

function tokenize(src: string): Token[] {
  const tokens: Token[] = []
  let rest = src
  while (rest.length > 0) {
    let m = SPACE.exec(rest)
    if (m) {
      rest = rest.slice(m[0].length)
      continue
    }
    m = NUMBER.exec(rest)
    if (m) {
      tokens.push({ kind: 'num', value: Number(m[0]) })
    } else if ((m = OPERATOR.exec(rest))) {
      tokens.push({ kind: 'op', value: m[0] })
    } else {
      throw new InvalidExpression()
    }
    rest = rest.slice(m[0].length)
  }
  return tokens
}

class Parser {
  private pos = 0
  constructor(private readonly tokens: Token[]) {}

  parse(): number {
    const value = this.expr()
    if (this.pos !== this.tokens.length) throw new InvalidExpression()
    return value
  }

  private peekOp(): string | undefined {
    const t = this.tokens[this.pos]
    return t?.kind === 'op' ? t.value : undefined
  }

  private expr(): number {
    let value = this.term()
    for (let op = this.peekOp(); op === '+' || op === '-'; op = this.peekOp()) {
      this.pos++
      const rhs = this.term()
      value = op === '+' ? value + rhs : value - rhs
    }
    return value
  }

  private term(): number {
    let value = this.power()
    for (let op = this.peekOp(); op === '*' || op === '/' || op === '%'; op = this.peekOp()) {
      this.pos++
      const rhs = this.power()
      value = op === '*' ? value * rhs : op === '/' ? value / rhs : value % rhs
    }
    return value
  }

  private power(): number {
    const op = this.peekOp()
    if (op === '+' || op === '-') {
      const value = this.unary()
      // As in JavaScript, -2 ** 2 is ambiguous and rejected; (-2) ** 2 is fine.
      if (this.peekOp() === '**') throw new InvalidExpression()
      return value
    }
    const base = this.primary()
    if (this.peekOp() !== '**') return base
    this.pos++
    return base ** this.power()
  }

  private unary(): number {
    const op = this.peekOp()
    if (op === '+' || op === '-') {
      this.pos++
      const value = this.unary()
      return op === '-' ? -value : +value
    }
    return this.primary()
  }

  private primary(): number {
    const t = this.tokens[this.pos++]
    if (t?.kind === 'num') return t.value
    if (t?.kind === 'op' && t.value === '(') {
      const value = this.expr()
      if (this.peekOp() !== ')') throw new InvalidExpression()
      this.pos++
      return value
    }
    throw new InvalidExpression()
  }
}

export function evaluate(src: string): number {
  return new Parser(tokenize(src)).parse()
}

export function calc(input: string): ToolResult {
  try {
    return { output: String(evaluate(input)), type: 'number' }
  } catch {
    // A grammar error, or nesting deep enough to exhaust the stack.
    return error('表达式无效')
  }
}
