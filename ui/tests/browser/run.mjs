// Placeholder until the browser test lands: builds the page so a broken build fails here.
import { execFileSync } from 'node:child_process'
execFileSync('npx', ['vite', 'build', '--outDir', 'test-output/dist'], { stdio: 'inherit' })
