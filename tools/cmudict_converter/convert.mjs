// Writes the English language data that the studio reads from the CMU pronouncing dictionary:
//   cmudict-07b.txt             one pronunciation a line: word, two blanks, lower-case ARPAbet
//   cmudict-07b.txt.qldict      its stored form, which the studio reads instead of parsing it
//   english-arpabet-phones.txt  every ARPAbet phoneme with its class, and the silence "sil"
// Usage: node convert.mjs <language-data folder>
import { mkdirSync, renameSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { dictionary } from 'cmu-pronouncing-dictionary'
import { flags, modes, writeStoredDictionary } from '../dictionary_writer/stored_dictionary.mjs'

// ARPAbet classes; "ax" is the reduced "ah0", "tw" and "dw" the merged onsets of the English rules.
const phonemeClasses = {
  aa: 'vowel', ae: 'vowel', ah: 'vowel', ao: 'vowel', ax: 'vowel', eh: 'vowel', er: 'vowel',
  ih: 'vowel', iy: 'vowel', uh: 'vowel', uw: 'vowel',
  aw: 'diphthong', ay: 'diphthong', ey: 'diphthong', ow: 'diphthong', oy: 'diphthong',
  b: 'stop', d: 'stop', g: 'stop', k: 'stop', p: 'stop', t: 'stop', tw: 'stop', dw: 'stop',
  ch: 'affricate', jh: 'affricate',
  dh: 'fricative', f: 'fricative', s: 'fricative', sh: 'fricative', th: 'fricative',
  v: 'fricative', z: 'fricative', zh: 'fricative',
  hh: 'aspirate',
  l: 'liquid', r: 'liquid',
  m: 'nasal', n: 'nasal', ng: 'nasal',
  w: 'semivowel', y: 'semivowel'
}

const folder = process.argv[2]
if (!folder) {
  console.error('usage: node convert.mjs <language-data folder>')
  process.exit(2)
}
mkdirSync(folder, { recursive: true })

function writeAtomically (name, text) {
  const target = join(folder, name)
  writeFileSync(target + '.tmp', text)
  renameSync(target + '.tmp', target)
}

const lines = []
let skipped = 0
for (const [word, pronunciation] of Object.entries(dictionary)) {
  // Some entries carry a comment after '#' ("# place, danish").
  const phonemes = pronunciation.split('#')[0].trim().toLowerCase().split(/\s+/)
  const known = phonemes.every((p) => Object.hasOwn(phonemeClasses, p.replace(/[0-2]$/, '')))
  // A word with a blank would become two fields; such entries and unknown symbols are left out.
  if (/\s/.test(word) || !known) {
    skipped++
    continue
  }
  lines.push(`${word}  ${phonemes.join(' ')}`)
}
writeAtomically('cmudict-07b.txt', lines.join('\n') + '\n')
writeStoredDictionary(join(folder, 'cmudict-07b.txt'), modes.cmudict, flags.space | flags.skipEmpty)
// "sil" is no pronunciation's phoneme, but the standard engine pads every phoneme context with it
// and needs its number in the table; last, so that the others keep theirs.
writeAtomically('english-arpabet-phones.txt',
  [...Object.entries(phonemeClasses), ['sil', 'silence']].map(([p, c]) => `${p} ${c}`).join('\n') + '\n')
console.log(`cmudict-07b.txt: ${lines.length} pronunciations (${skipped} left out)`)
