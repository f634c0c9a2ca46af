import { ref } from 'vue'
import { applyThemePreset, findThemePreset } from '../themes'
import type { AppConfig } from '../types'

export type Density = 'compact' | 'normal' | 'spacious'

const DEFAULT_ACCENT = '#22D3EE'
const DEFAULT_FONT_SIZE = 14
const ITEM_PADDING: Record<string, string> = { compact: '6px 12px', normal: '8px 16px', spacious: '12px 20px' }

/**
 * The page's look while the settings window is open: the preset of the edited theme, and the
 * three custom parameters of the skins tab, which recolour the page but are never stored.
 */
export function useLook(config: AppConfig) {
  const customAccent = ref(DEFAULT_ACCENT)
  const fontSize = ref(DEFAULT_FONT_SIZE)
  const density = ref<Density>('normal')

  function applyTheme(): void {
    applyThemePreset(findThemePreset(config.general.theme))
  }

  function applyCustomParams(): void {
    const s = document.documentElement.style
    s.setProperty('--accent', customAccent.value)
    s.setProperty('--font-size', `${fontSize.value}px`)
    s.setProperty('--item-padding', ITEM_PADDING[density.value] ?? ITEM_PADDING.normal!)
  }

  function resetCustomParams(): void {
    customAccent.value = DEFAULT_ACCENT
    fontSize.value = DEFAULT_FONT_SIZE
    density.value = 'normal'
    applyTheme()
    applyCustomParams()
  }

  function selectPreset(id: string): void {
    config.general.theme = id
    applyTheme()
  }

  function isSelected(id: string): boolean {
    return config.general.theme.toLowerCase() === id
  }

  return { customAccent, fontSize, density, applyTheme, applyCustomParams, resetCustomParams, selectPreset, isSelected }
}

export type Look = ReturnType<typeof useLook>
