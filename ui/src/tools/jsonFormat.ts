import type { ToolResult } from './types'
import { error } from './types'

// Hand-written rather than JSON.stringify(JSON.parse(text), null, 2): a parsed object lists its
// integer-like keys first, and the answer keeps every key where the text wrote it.

/** A primitive holds its printed form; containers keep their members in the text's order. */
type JsonNode = string | JsonArray | JsonObject
interface JsonArray {
  kind: 'array'
  items: JsonNode[]
}
interface JsonObject {
  kind: 'object'
  /** A Map, not an object: objects put integer-like keys first; a Map keeps insertion order. */
  members: Map<string, JsonNode>
}

const isBlank = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d

/** Index just past the string token that opens at `start` (the text is known to be JSON). */
function stringEnd(text: string, start: number): number {
  let i = start + 1
  for (;;) {
    const c = text.charCodeAt(i)
    if (c === 0x22) return i + 1
    i += c === 0x5c ? 2 : 1
  }
}

/**
 * Reads text that JSON.parse has already accepted into a tree that keeps each object's keys in
 * the order written; a key given twice keeps its first place and its last value, as JSON.parse
 * does. Iterative, so depth is bounded by memory, not by the call stack.
 */
function parseOrdered(text: string): JsonNode {
  type Frame = { node: JsonArray | JsonObject; key: string | null }
  const stack: Frame[] = []
  let root: JsonNode = ''
  const attach = (value: JsonNode) => {
    const top = stack[stack.length - 1]
    if (!top) root = value
    else if (top.node.kind === 'array') top.node.items.push(value)
    else {
      top.node.members.set(top.key!, value)
      top.key = null
    }
  }
  let i = 0
  while (i < text.length) {
    const c = text.charCodeAt(i)
    if (isBlank(c) || c === 0x2c /* , */ || c === 0x3a /* : */) {
      i++
    } else if (c === 0x7b /* { */ || c === 0x5b /* [ */) {
      const node: JsonArray | JsonObject =
        c === 0x7b ? { kind: 'object', members: new Map() } : { kind: 'array', items: [] }
      attach(node)
      stack.push({ node, key: null })
      i++
    } else if (c === 0x7d /* } */ || c === 0x5d /* ] */) {
      stack.pop()
      i++
    } else {
      let end: number
      if (c === 0x22) end = stringEnd(text, i)
      else if (c === 0x74 /* t */ || c === 0x6e /* n */) end = i + 4
      else if (c === 0x66 /* f */) end = i + 5
      else for (end = i + 1; end < text.length && /[-+.eE0-9]/.test(text[end]!); end++);
      const token = text.slice(i, end)
      i = end
      const top = stack[stack.length - 1]
      if (c === 0x22 && top?.node.kind === 'object' && top.key === null) top.key = JSON.parse(token) as string
      // Re-printing each primitive gives the forms JSON.stringify writes: escapes normalised,
      // numbers in their shortest round-trip form.
      else attach(JSON.stringify(JSON.parse(token)))
    }
  }
  return root
}

/** Two blanks per level, one member or element per line, `{}` and `[]` when empty. */
function printPretty(root: JsonNode): string {
  type Open = { entries: Iterator<[string | null, JsonNode]>; indent: string; closer: string; first: boolean }
  const lines: string[] = []
  const stack: Open[] = []
  const open = (prefix: string, node: JsonNode, indent: string) => {
    if (typeof node === 'string') {
      lines.push(prefix + node)
      return
    }
    const isArray = node.kind === 'array'
    const entries: [string | null, JsonNode][] = isArray
      ? node.items.map((v) => [null, v])
      : [...node.members]
    if (entries.length === 0) {
      lines.push(prefix + (isArray ? '[]' : '{}'))
      return
    }
    lines.push(prefix + (isArray ? '[' : '{'))
    stack.push({ entries: entries[Symbol.iterator](), indent, closer: isArray ? ']' : '}', first: true })
  }
  open('', root, '')
  while (stack.length > 0) {
    const top = stack[stack.length - 1]!
    const next = top.entries.next()
    if (next.done) {
      stack.pop()
      lines.push(top.indent + top.closer)
      continue
    }
    if (!top.first) lines[lines.length - 1] += ','
    top.first = false
    const [key, value] = next.value
    const inner = top.indent + '  '
    open(inner + (key === null ? '' : `${JSON.stringify(key)}: `), value, inner)
  }
  return lines.join('\n')
}

export function jsonFormat(input: string): ToolResult {
  try {
    // JSON.parse decides what is JSON; the text is never evaluated.
    JSON.parse(input)
    return { output: printPretty(parseOrdered(input)), type: 'json' }
  } catch {
    return error('无效的 JSON')
  }
}
