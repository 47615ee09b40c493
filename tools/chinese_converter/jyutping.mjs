// Toneless Jyutping syllables into X-SAMPA phonemes, by rule: onset, nucleus, and the coda
// (offglides, nasals and unreleased stops) as a phoneme of class coda.

const onsets = {
  gw: 'k_w', kw: 'k_w_h', ng: 'N', b: 'p', p: 'p_h', m: 'm', f: 'f', d: 't', t: 't_h', n: 'n', l: 'l',
  g: 'k', k: 'k_h', h: 'h', z: 'ts', c: 'ts_h', s: 's', j: 'j', w: 'w'
}
const nuclei = { aa: 'a:', a: '6', e: 'E', i: 'i', o: 'O', u: 'u', oe: '9', eo: '8', yu: 'y' }
const codas = { i: 'i_^', u: 'u_^', m: 'm_}', n: 'n_}', ng: 'N_}', p: 'p_}', t: 't_}', k: 'k_}' }

const onsetClasses = {
  'k_w': 'stop', 'k_w_h': 'stop', N: 'nasal', p: 'stop', 'p_h': 'stop', m: 'nasal', f: 'fricative', t: 'stop',
  't_h': 'stop', n: 'nasal', l: 'liquid', k: 'stop', 'k_h': 'stop', h: 'aspirate', ts: 'affricate',
  'ts_h': 'affricate', s: 'fricative', j: 'semivowel', w: 'semivowel'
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
