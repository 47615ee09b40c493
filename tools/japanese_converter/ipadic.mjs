// Writes the words of Debian's mecab-ipadic (EUC-JP CSV files, converted with iconv) as
// "word reading cost kind" lines for training the kanji reading model and the tokenizer: the
// reading in hiragana, the dictionary's cost (lower is more common) and a short word kind
// ("noun", "verb:cont", "particle" ...). Proper nouns are left out: their readings are the
// exceptions a model should not learn from.
// Usage: node ipadic.mjs <ipadic folder> <output file>
import { execFileSync } from 'node:child_process'
import { renameSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

const [folder, output] = process.argv.slice(2)
if (!folder || !output) {
  console.error('usage: node ipadic.mjs <ipadic folder> <output file>')
  process.exit(2)
}

const files = ['Noun.csv', 'Noun.adjv.csv', 'Noun.adverbal.csv', 'Noun.verbal.csv', 'Noun.nai.csv',
  'Noun.demonst.csv', 'Noun.number.csv', 'Noun.others.csv', 'Verb.csv', 'Adj.csv', 'Adverb.csv', 'Adnominal.csv',
  'Conjunction.csv', 'Interjection.csv', 'Prefix.csv', 'Suffix.csv', 'Postp.csv', 'Postp-col.csv', 'Auxil.csv']
const kinds = {
  名詞: 'noun', 動詞: 'verb', 形容詞: 'adj', 副詞: 'adverb', 助詞: 'particle', 助動詞: 'aux', 連体詞: 'adnominal',
  接続詞: 'conj', 感動詞: 'interj', 接頭詞: 'prefix'
}
const forms = {
  基本形: 'base', 連用形: 'cont', 連用タ接続: 'conta', 連用テ接続: 'conte', 未然形: 'irr', 未然ウ接続: 'vol',
  仮定形: 'hyp', 体言接続: 'attr'
}
const written = /^[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}\u3005\u30FC]+$/u
const toHiragana = (kana) => kana.replace(/[\u30A1-\u30F6]/gu, (c) => String.fromCodePoint(c.codePointAt(0) - 0x60))

const lines = []
for (const file of files) {
  const text = execFileSync('iconv', ['-f', 'EUC-JP', '-t', 'UTF-8', join(folder, file)], { maxBuffer: 1 << 28 }).toString()
  for (const row of text.split('\n')) {
    const fields = row.split(',')
    if (fields.length < 12) continue
    const [word, , , cost, pos, detail] = fields
    const reading = toHiragana(fields[11])
    if (!written.test(word) || !written.test(reading) || /\p{Script=Han}/u.test(reading)) continue
    let kind = kinds[pos] ?? 'other'
    if (kind === 'noun' && detail === '接尾') kind = 'suffix'
    const form = forms[fields[9]]
    if ((kind === 'verb' || kind === 'adj' || kind === 'aux') && form) kind += ':' + form
    lines.push(`${word} ${reading} ${cost} ${kind}`)
  }
}
writeFileSync(output + '.tmp', lines.join('\n') + '\n')
renameSync(output + '.tmp', output)
console.log(`${output}: ${lines.length} words`)
