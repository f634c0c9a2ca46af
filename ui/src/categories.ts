/** The icon drawn for an entry of the given category (and in the input row for the first entry). */
export function categoryIcon(category: string): string {
  switch (category) {
    case 'program':
      return '📱'
    case 'file':
      return '📄'
    case 'setting':
      return '⚙️'
    case 'url':
      return '🌐'
    default:
      return '🔍'
  }
}
