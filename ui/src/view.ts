export type ViewName = 'box' | 'settings'

/** The settings window loads the page with "#settings"; every other address shows the box. */
export function viewForFragment(hash: string): ViewName {
  return hash.startsWith('#settings') ? 'settings' : 'box'
}
