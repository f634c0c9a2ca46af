import { ref } from 'vue'
import { invoke } from '../bridge'
import type { IndexStats } from '../types'

/** The index statistics of the general tab, and the rebuild that refreshes them. */
export function useStatistics() {
  // None until an answer arrived: the cards show only while it is set.
  const loadedStats = ref<IndexStats | null>(null)

  async function load(): Promise<void> {
    try {
      loadedStats.value = await invoke<IndexStats>('get_index_stats')
    } catch (err) {
      console.error(err)
    }
  }

  async function rebuildIndex(): Promise<void> {
    try {
      await invoke('build_index')
      loadedStats.value = await invoke<IndexStats>('get_index_stats')
    } catch (err) {
      console.error(err)
    }
  }

  return { loadedStats, load, rebuildIndex }
}

export type Statistics = ReturnType<typeof useStatistics>
