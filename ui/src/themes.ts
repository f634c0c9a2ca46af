export interface ThemePreset {
  id: string
  name: string
  bg: string
  bgHover: string
  text: string
  textDim: string
  accent: string
  border: string
  radius: number
}

// The first preset is the fallback of every lookup; its colours are also the style sheet's defaults.
export const themePresets: readonly ThemePreset[] = Object.freeze([
  { id: 'dark', name: '深色（默认）', bg: '#0A1626', bgHover: '#0E2036', text: '#E2E8F0', textDim: '#64748B', accent: '#22D3EE', border: '#1E293B', radius: 10 },
  { id: 'light', name: '浅色', bg: '#FFFFFF', bgHover: '#F1F5F9', text: '#1E293B', textDim: '#94A3B8', accent: '#0EA5E9', border: '#E2E8F0', radius: 10 },
  { id: 'midnight', name: '午夜蓝', bg: '#0F172A', bgHover: '#1E293B', text: '#F8FAFC', textDim: '#475569', accent: '#818CF8', border: '#334155', radius: 12 },
  { id: 'forest', name: '森林绿', bg: '#0D1F1A', bgHover: '#132F26', text: '#D1FAE5', textDim: '#4A7C6A', accent: '#34D399', border: '#1A3A30', radius: 8 },
])

export function getThemePresets(): readonly ThemePreset[] {
  return themePresets
}

/** The preset with exactly this id; any other id (such as "system") gets the first one. */
export function findThemePreset(id: string): ThemePreset {
  return themePresets.find((p) => p.id === id) ?? themePresets[0]!
}

/** Writes the preset's seven custom properties inline on the root element, where they win over the sheet. */
export function applyThemePreset(preset: ThemePreset, root: HTMLElement = document.documentElement): void {
  const s = root.style
  s.setProperty('--bg', preset.bg)
  s.setProperty('--bg-hover', preset.bgHover)
  s.setProperty('--text', preset.text)
  s.setProperty('--text-dim', preset.textDim)
  s.setProperty('--accent', preset.accent)
  s.setProperty('--border', preset.border)
  s.setProperty('--radius', `${preset.radius}px`)
}

/** The preset the page starts with: light only for a stored "light" (any letter case), dark otherwise. */
export function startupPresetFor(config: unknown): ThemePreset | undefined {
  const theme = (config as { general?: { theme?: unknown } } | null)?.general?.theme
  if (typeof theme !== 'string') return undefined
  return findThemePreset(theme.toLowerCase() === 'light' ? 'light' : 'dark')
}
