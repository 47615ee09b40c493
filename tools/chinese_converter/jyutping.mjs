// Toneless Jyutping syllables into X-SAMPA phonemes, by rule: onset, nucleus, and the coda
// (offglides, nasals and unreleased stops) as a phoneme of class coda. The diacritic underscore
// is left out (kwh, i^, p}), since model keys join symbols with it.

const onsets = {
  gw: 'kw', kw: 'kwh', ng: 'N', b: 'p', p: 'ph', m: 'm', f: 'f', d: 't', t: 'th', n: 'n', l: 'l',
  g: 'k', k: 'kh', h: 'h', z: 'ts', c: 'tsh', s: 's', j: 'j', w: 'w'
}
const nuclei = { aa: 'a:', a: '6', e: 'E', i: 'i', o: 'O', u: 'u', oe: '9', eo: '8', yu: 'y' }
const codas = { i: 'i^', u: 'u^', m: 'm}', n: 'n}', ng: 'N}', p: 'p}', t: 't}', k: 'k}' }

const onsetClasses = {
  kw: 'stop', kwh: 'stop', N: 'nasal', p: 'stop', ph: 'stop', m: 'nasal', f: 'fricative', t: 'stop',
  th: 'stop', n: 'nasal', l: 'liquid', k: 'stop', kh: 'stop', h: 'aspirate', ts: 'affricate',
  tsh: 'affricate', s: 'fricative', j: 'semivowel', w: 'semivowel'
}

function longestPrefix (text, table) {
  return Object.keys(table).filter((k) => text.startsWith(k)).sort((a, b) => b.length - a.length)[0]
}

// The phonemes of a toneless lower-case syllable; null when it is no Jyutping.
export function cantoneseXsampa (syllable) {
  if (syllable === 'm') return ['m=']
  if (syllable === 'ng') return ['N=']
  let rest = syllable
  const phonemes = []
  const onset = longestPrefix(rest, onsets)
  // "ng" and "m" are onsets only before a nucleus.
  if (onset && longestPrefix(rest.slice(onset.length), nuclei)) {
    phonemes.push(onsets[onset])
    rest = rest.slice(onset.length)
  }
  const nucleus = longestPrefix(rest, nuclei)
  if (!nucleus) return null
  phonemes.push(nuclei[nucleus])
  rest = rest.slice(nucleus.length)
  if (rest !== '') {
    if (!Object.hasOwn(codas, rest)) return null
    phonemes.push(codas[rest])
  }
  return phonemes
}

export function cantoneseXsampaClasses () {
  const classes = { ...onsetClasses, 'm=': 'vowel', 'N=': 'vowel' }
  for (const sound of Object.values(nuclei)) classes[sound] = 'vowel'
  for (const sound of Object.values(codas)) classes[sound] = 'coda'
  return classes
}
