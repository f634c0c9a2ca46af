import { reactive, ref } from 'vue'
import { invoke } from '../bridge'
import type { AppConfig } from '../types'

/**
 * The configuration as the settings window edits it. Only "保存" sends it back; until then every
 * edit stays in the page.
 */
export function useConfiguration() {
  const settingsConfig = reactive<AppConfig>({
    configVersion: 1,
    shortcuts: { toggleBox: 'Alt+Space' },
    general: { autoStart: true, theme: 'dark', blacklistDirs: [], searchPaths: [] },
  })
  // Saving before the stored configuration has been read would overwrite it with the start
  // values above, so "保存" stays inert until get_config has succeeded.
  const configLoaded = ref(false)
  // The texts typed into the general tab's two add rows; they outlive a switch to another tab.
  const newSearchPath = ref('')
  const newBlacklistDir = ref('')

  /** Each top-level key of the stored configuration replaces that key's whole value. */
  async function load(): Promise<void> {
    try {
      const config = await invoke<Partial<AppConfig>>('get_config')
      if (config && typeof config === 'object') Object.assign(settingsConfig, config)
      configLoaded.value = true
    } catch (err) {
      console.error(err)
    }
  }

  /** Sends the shortcuts, then the general settings; false when nothing or not all of it was sent. */
  async function save(): Promise<boolean> {
    if (!configLoaded.value) return false
    try {
      await invoke('save_shortcuts', { shortcuts: settingsConfig.shortcuts })
      await invoke('save_general', { general: settingsConfig.general })
    } catch (err) {
      console.error(err)
      return false
    }
    return true
  }

  return { settingsConfig, configLoaded, newSearchPath, newBlacklistDir, load, save }
}

export type Configuration = ReturnType<typeof useConfiguration>
