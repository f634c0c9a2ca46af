// The page's only way to the native side. The framework injects one frozen object,
// `window.__QUIVO__`, before any page script runs; everything here goes through it.

export type QuivoMessage =
  | { kind: 'invoke'; cmd: string; payload: Record<string, unknown> }
  | { kind: 'request'; name: string; payload: Record<string, unknown> }

export interface QuivoChannel {
  post(message: QuivoMessage): Promise<unknown>
  on(name: string, handler: (payload: unknown) => void): () => void
  emit(name: string, payload?: unknown): void
}

declare global {
  interface Window {
    __QUIVO__?: QuivoChannel
  }
}

function channel(): QuivoChannel {
  const ch = window.__QUIVO__
  if (!ch) throw new Error('native bridge unavailable')
  return ch
}

// The channel copies messages like postMessage does, which refuses proxies (the views pass
// reactive state). Arguments are JSON to the native side anyway, so send a plain JSON copy.
function plain(payload: Record<string, unknown>): Record<string, unknown> {
  return JSON.parse(JSON.stringify(payload)) as Record<string, unknown>
}

function request(name: string, payload: Record<string, unknown> = {}): Promise<unknown> {
  return channel().post({ kind: 'request', name, payload })
}

/** Runs one of the program's commands; resolves with its JSON answer, rejects with its error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await channel().post({ kind: 'invoke', cmd, payload: plain(args) })) as T
}

export type Unlisten = () => void

/**
 * Subscribes to an application event. The listen request goes first so that the native
 * permission check applies; only when it is granted is the handler registered.
 */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  await request('plugin:event|listen', { event })
  const off = channel().on(event, (payload) => handler(payload as T))
  return () => {
    off()
    request('plugin:event|unlisten', { event }).catch((err) => console.error(err))
  }
}

/** Reports focus changes of the page's own window: true when it gains focus, false when it loses it. */
export async function onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
  const offFocus = await listen('window-focus', () => handler(true))
  const offBlur = await listen('window-blur', () => handler(false))
  return () => {
    offFocus()
    offBlur()
  }
}

export async function hideWindow(): Promise<void> {
  await request('plugin:window|hide')
}

export async function closeWindow(): Promise<void> {
  await request('plugin:window|close')
}
