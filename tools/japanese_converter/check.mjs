// Checks the kana tables against the hepburn package: every kana the tables list must read as
// hepburn reads it, apart from the few where the studio sings the modern sound.
import { createRequire } from 'node:module'
import { hiragana, katakana } from './kana.mjs'

const hepburn = createRequire(import.meta.url)('hepburn')

// Old kana and the voiced ち and つ, sung as their modern sounds.
const modernSounds = new Set(['ゐ', 'ゑ', 'を', 'ぢ', 'づ', 'ヰ', 'ヱ', 'ヲ', 'ヂ', 'ヅ'])

const mismatches = []
let compared = 0
for (const [kana, romaji] of [...hiragana, ...katakana]) {
  const expected = hepburn.fromKana(kana).toLowerCase()
  // hepburn leaves the v-kana as they are: nothing to compare.
  if (modernSounds.has(kana) || expected === kana) continue
  compared++
  if (expected !== romaji) mismatches.push(`${kana}: table ${romaji}, hepburn ${expected}`)
}
if (mismatches.length) {
  console.error(`kana tables disagree with hepburn:\n${mismatches.join('\n')}`)
  process.exit(1)
}
console.log(`kana tables agree with hepburn (${compared} kana compared)`)
