// Checks the written Chinese dictionaries: a character read alone takes its common reading, and
// everyday spoken Cantonese words are dictionary words. Run by convert-data after converting.
// Usage: node check.mjs <language-data folder>
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const folder = process.argv[2]
if (!folder) {
  console.error('usage: node check.mjs <language-data folder>')
  process.exit(2)
}

// The first reading of every key, as the front end takes it.
function firstReadings (file) {
  const first = new Map()
  for (const line of readFileSync(join(folder, file), 'utf8').split('\n')) {
    const [traditional, simplified, ...syllables] = line.split(' ')
    if (syllables.length === 0) continue
    for (const key of [traditional, simplified]) if (!first.has(key)) first.set(key, syllables.join(' '))
  }
  return first
}

const cases = {
  'cedict.txt': { 将: 'jiang1', 將: 'jiang1', 还: 'hai2', 得: 'de5', 尽: 'jin4', 行: 'xing2', 了: 'le5', 为: 'wei4' },
  'cedict-canto.txt': {
    行: 'haang4', 哋: 'dei6', 我哋: 'ngo5 dei6', 佢哋: 'keoi5 dei6', 你哋: 'nei5 dei6', 係: 'hai6', 㗎: 'gaa3', '\u{282E2}': 'lip1'
  }
}
let failures = 0
for (const [file, expected] of Object.entries(cases)) {
  const first = firstReadings(file)
  for (const [key, reading] of Object.entries(expected)) {
    if (first.get(key) === reading) continue
    console.error(`${file}: ${key} reads ${first.get(key) ?? 'nothing'}, expected ${reading}`)
    failures++
  }
}
if (failures) process.exit(1)
