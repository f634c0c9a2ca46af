import type { QuivoChannel, QuivoMessage } from '../../src/bridge'

export type CommandHandler = (payload: Record<string, unknown>) => unknown

/**
 * A stand-in for the object the native side injects: same shape, commands answered by the
 * given handlers (a thrown error becomes a rejection, as the native side reports it), every
 * message recorded in order.
 */
export class FakeBridge {
  readonly messages: QuivoMessage[] = []
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>()

  constructor(public commands: Record<string, CommandHandler> = {}) {}

  install(): this {
    const channel: QuivoChannel = Object.freeze({
      post: (message: QuivoMessage) => this.post(message),
      on: (name: string, handler: (payload: unknown) => void) => {
        const set = this.handlers.get(name) ?? new Set()
        set.add(handler)
        this.handlers.set(name, set)
        return () => set.delete(handler)
      },
      emit: (name: string, payload?: unknown) => this.emit(name, payload),
    })
    window.__QUIVO__ = channel
    return this
  }

  emit(name: string, payload?: unknown): void {
    for (const handler of this.handlers.get(name) ?? []) handler(payload)
  }

  /** Commands sent, as [name, payload] pairs. */
  get invoked(): Array<[string, Record<string, unknown>]> {
    return this.messages.flatMap((m) => (m.kind === 'invoke' ? [[m.cmd, m.payload] as [string, Record<string, unknown>]] : []))
  }

  /** Framework requests sent, by name. */
  get requested(): string[] {
    return this.messages.flatMap((m) => (m.kind === 'request' ? [m.name] : []))
  }

  private async post(message: QuivoMessage): Promise<unknown> {
    // The native channel copies the message as the web view's postMessage does: plain data
    // only, so a reactive proxy or a function in it fails here as it would there.
    message = structuredClone(message)
    this.messages.push(message)
    if (message.kind === 'request') return null
    const handler = this.commands[message.cmd]
    if (!handler) throw new Error(`Command ${message.cmd} not found`)
    return handler(message.payload)
  }
}

/** A promise whose settlement the test controls. */
export function deferred<T>(): { promise: Promise<T>; resolve: (v: T) => void; reject: (e: unknown) => void } {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
