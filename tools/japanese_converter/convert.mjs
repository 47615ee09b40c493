// Writes the Japanese language data that the studio reads:
//   japanese-hira2romaji-dict.txt, japanese-kata2romaji-dict.txt, japanese-sute2romaji-dict.txt
//                                 kana to romaji
//   japanese-romaji-dict.txt      every romaji syllable with its phonemes (and its stored form, .qldict)
//   japanese-romaji-phones.txt    the romaji phonemes with their classes, and the silence "sil"
// and, when a second argument is given, the readings of Debian's edict (EUC-JP, converted with
// iconv) as "word reading" lines for training the kanji reading model and the tokenizer.
// Usage: node convert.mjs <language-data folder> [readings file]
import { execFileSync } from 'node:child_process'
import { mkdirSync, renameSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { allSyllables, hiragana, katakana, phonemeClasses, small, syllablePhonemes } from './kana.mjs'
import { flags, modes, writeStoredDictionary } from '../dictionary_writer/stored_dictionary.mjs'

const [folder, readingsFile] = process.argv.slice(2)
if (!folder) {
  console.error('usage: node convert.mjs <language-data folder> [readings file]')
  process.exit(2)
}
mkdirSync(folder, { recursive: true })

function writeAtomically (path, lines) {
  writeFileSync(path + '.tmp', lines.join('\n') + '\n')
  renameSync(path + '.tmp', path)
}

const table = (entries) => entries.map(([kana, romaji]) => `${kana} ${romaji}`)
writeAtomically(join(folder, 'japanese-hira2romaji-dict.txt'), table(hiragana))
writeAtomically(join(folder, 'japanese-kata2romaji-dict.txt'), table(katakana))
writeAtomically(join(folder, 'japanese-sute2romaji-dict.txt'), table(small))
const syllables = allSyllables()
writeAtomically(join(folder, 'japanese-romaji-dict.txt'), syllables.map((s) => `${s} ${syllablePhonemes(s).join(' ')}`))
writeStoredDictionary(join(folder, 'japanese-romaji-dict.txt'), modes.plain, flags.space)
writeAtomically(join(folder, 'japanese-romaji-phones.txt'),
  Object.entries(phonemeClasses(syllables)).map(([p, c]) => `${p} ${c}`))

if (readingsFile) {
  const edict = execFileSync('iconv', ['-f', 'EUC-JP', '-t', 'UTF-8', '/usr/share/edict/edict'], { maxBuffer: 1 << 28 }).toString()
  const kanaOnly = /^[\u3041-\u3096\u30A1-\u30FA\u30FC]+$/u
  const written = /^[\u3041-\u3096\u30A1-\u30FA\u30FC\u4E00-\u9FFF\u3005]+$/u
  const lines = []
  for (const line of edict.split('\n').slice(1)) {
    const match = /^(\S+) (?:\[(\S+)\] )?\//.exec(line)
    if (!match) continue
    const [, word, reading = word] = match
    if (written.test(word) && kanaOnly.test(reading)) lines.push(`${word} ${reading}`)
  }
  writeAtomically(readingsFile, lines)
  console.log(`${readingsFile}: ${lines.length} readings`)
}
console.log(`japanese-romaji-dict.txt: ${syllables.length} syllables`)
