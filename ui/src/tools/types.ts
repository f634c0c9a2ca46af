export type ToolResultType = 'number' | 'text' | 'json' | 'error'

export interface ToolResult {
  output: string
  type: ToolResultType
}

export interface BuiltinTool {
  id: string
  name: string
  description: string
  icon: string
  /** Never rejects: every failure is an answer of type "error". */
  execute(input: string): Promise<ToolResult>
}

export const text = (output: string): ToolResult => ({ output, type: 'text' })
export const error = (output: string): ToolResult => ({ output, type: 'error' })
