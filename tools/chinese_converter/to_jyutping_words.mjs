// Every word of the to-jyutping package with its readings, most likely first. The package keeps
// its word list as an encoded trie inside its bundle and exports only lookups, so the trie is
// read here with the package's own decoding rules.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'

const onset = ['', 'b', 'p', 'm', 'f', 'd', 't', 'n', 'l', 'g', 'k', 'ng', 'gw', 'kw', 'w', 'h', 'z', 'c', 's', 'j']
const nucleus = ['aa', 'a', 'e', 'i', 'o', 'u']
const rhyme = ['oe', 'oen', 'oeng', 'oet', 'oek', 'eoi', 'eon', 'eot', 'yu', 'yun', 'yut', 'm', 'ng']
const coda = ['', 'i', 'u', 'm', 'n', 'ng', 'p', 't', 'k']

function decodeJyutping (id) {
  const final = Math.floor((id % 402) / 6)
  return onset[Math.floor(id / 402)] +
    (final >= 54 ? rhyme[final - 54] : nucleus[Math.floor(final / 9)] + coda[final % 9]) + ((id % 6) + 1)
}

const simpleEscapes = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' }

// The value of the JavaScript string literal that starts with the quote at `start`.
function readStringLiteral (text, start) {
  let value = ''
  for (let i = start + 1; ; i++) {
    const c = text[i]
    if (c === undefined) throw new Error('to-jyutping: unterminated word trie')
    if (c === '"') return value
    if (c !== '\\') {
      value += c
      continue
    }
    const e = text[++i]
    if (e === 'x') {
      value += String.fromCharCode(parseInt(text.slice(i + 1, i + 3), 16))
      i += 2
    } else if (e === 'u' && text[i + 1] === '{') {
      const close = text.indexOf('}', i)
      value += String.fromCodePoint(parseInt(text.slice(i + 2, close), 16))
      i = close
    } else if (e === 'u') {
      value += String.fromCharCode(parseInt(text.slice(i + 1, i + 5), 16))
      i += 4
    } else if (e !== '\n') {
      value += simpleEscapes[e] ?? e
    }
  }
}

// The string literal that the bundle hands to Array.from to build its trie.
function trieText () {
  const bundle = readFileSync(createRequire(import.meta.url).resolve('to-jyutping'), 'utf8')
  const start = bundle.indexOf('Array.from("{') + 'Array.from('.length
  if (start < 'Array.from('.length) throw new Error('to-jyutping: no word trie in the bundle')
  return readStringLiteral(bundle, start)
}

// [[word, [reading, ...]], ...] in trie order; a reading is its syllables joined by blanks.
export function toJyutpingWords () {
  const s = Array.from(trieText())
  const words = []
  const keys = ['']
  const depths = [0]
  for (let i = 1; keys.length;) {
    let key = keys[keys.length - 1]
    let depth = depths[depths.length - 1]
    while (s[i].codePointAt(0) >= 256) {
      key += s[i++]
      depth++
    }
    const readings = []
    while (s[i].codePointAt(0) < 123) {
      const syllables = []
      for (let c = 0; c < depth;) {
        syllables.push(decodeJyutping((s[i++].charCodeAt(0) - 33) * 90 + (s[i++].charCodeAt(0) - 33)))
        if (s[i] === '~') i++
        else c++
      }
      readings.push(syllables.join(' '))
    }
    if (readings.length) words.push([key, readings])
    if (s[i] === '{') {
      i++
      keys.push(key)
      depths.push(depth)
    } else if (s[i] === '}') {
      i++
      keys.pop()
      depths.pop()
    }
  }
  return words
}
