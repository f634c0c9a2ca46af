// Records exchanged with the native side, in the shape of its JSON answers.

export interface Shortcuts {
  toggleBox: string
}

export interface GeneralConfig {
  autoStart: boolean
  locale?: string | null
  // "dark", "light" or "system" when stored; a preset id while the settings page edits it.
  theme: string
  blacklistDirs: string[]
  searchPaths: string[]
}

export interface AppConfig {
  configVersion: number
  shortcuts: Shortcuts
  general: GeneralConfig
}

export interface SearchResult {
  id: number
  name: string
  path: string
  target: string
  category: string
  score: number
  launched: number
  last_used?: number | null
}

export interface SearchResponse {
  results: SearchResult[]
  total: number
}

export interface Phrase {
  id?: number | null
  abbr: string
  expansion: string
  description: string
  created_at: number
}

export interface IndexStats {
  total: number
  programs: number
  files: number
  settings: number
  urls: number
}

export interface SaveResult {
  ok: boolean
  failed?: string[]
}
