import { reactive, ref } from 'vue'
import { invoke } from '../bridge'
import type { Phrase } from '../types'

/** The stored phrases and the phrases tab's add row. Additions and removals are stored at once. */
export function usePhrases() {
  const phraseList = ref<Phrase[]>([])
  const newPhrase = reactive({ abbr: '', expansion: '', description: '' })

  async function load(): Promise<void> {
    try {
      phraseList.value = await invoke<Phrase[]>('get_phrases')
    } catch (err) {
      console.error(err)
    }
  }

  async function addPhrase(): Promise<void> {
    const { abbr, expansion, description } = newPhrase
    if (abbr.trim() === '' || expansion.trim() === '') return
    try {
      const phrase = await invoke<Phrase>('add_phrase', { abbr, expansion, description })
      phraseList.value.push(phrase)
      Object.assign(newPhrase, { abbr: '', expansion: '', description: '' })
    } catch (err) {
      console.error(err)
    }
  }

  async function removePhrase(id: Phrase['id']): Promise<void> {
    try {
      await invoke('remove_phrase', { id })
      phraseList.value = phraseList.value.filter((p) => p.id !== id)
    } catch (err) {
      console.error(err)
    }
  }

  return { phraseList, newPhrase, load, addPhrase, removePhrase }
}

export type Phrases = ReturnType<typeof usePhrases>
