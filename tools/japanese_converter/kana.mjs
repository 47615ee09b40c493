// The kana tables of the Japanese language data and the syllables they make. Romaji follows
// Hepburn for single kana; small kana merge into the syllable before them by the front end's
// rules (mergeSmallKana mirrors them), so some combinations differ from Hepburn (じゃ is "jya").

const gojuon = [
  ['あ', 'a'], ['い', 'i'], ['う', 'u'], ['え', 'e'], ['お', 'o'],
  ['か', 'ka'], ['き', 'ki'], ['く', 'ku'], ['け', 'ke'], ['こ', 'ko'],
  ['が', 'ga'], ['ぎ', 'gi'], ['ぐ', 'gu'], ['げ', 'ge'], ['ご', 'go'],
  ['さ', 'sa'], ['し', 'shi'], ['す', 'su'], ['せ', 'se'], ['そ', 'so'],
  ['ざ', 'za'], ['じ', 'ji'], ['ず', 'zu'], ['ぜ', 'ze'], ['ぞ', 'zo'],
  ['た', 'ta'], ['ち', 'chi'], ['つ', 'tsu'], ['て', 'te'], ['と', 'to'],
  ['だ', 'da'], ['ぢ', 'ji'], ['づ', 'zu'], ['で', 'de'], ['ど', 'do'],
  ['な', 'na'], ['に', 'ni'], ['ぬ', 'nu'], ['ね', 'ne'], ['の', 'no'],
  ['は', 'ha'], ['ひ', 'hi'], ['ふ', 'fu'], ['へ', 'he'], ['ほ', 'ho'],
  ['ば', 'ba'], ['び', 'bi'], ['ぶ', 'bu'], ['べ', 'be'], ['ぼ', 'bo'],
  ['ぱ', 'pa'], ['ぴ', 'pi'], ['ぷ', 'pu'], ['ぺ', 'pe'], ['ぽ', 'po'],
  ['ま', 'ma'], ['み', 'mi'], ['む', 'mu'], ['め', 'me'], ['も', 'mo'],
  ['や', 'ya'], ['ゆ', 'yu'], ['よ', 'yo'],
  ['ら', 'ra'], ['り', 'ri'], ['る', 'ru'], ['れ', 're'], ['ろ', 'ro'],
  ['わ', 'wa'], ['ゐ', 'i'], ['ゑ', 'e'], ['を', 'o'], ['ん', 'n'], ['ゔ', 'vu']
]
const smallKana = [
  ['ぁ', 'a'], ['ぃ', 'i'], ['ぅ', 'u'], ['ぇ', 'e'], ['ぉ', 'o'], ['ゃ', 'ya'], ['ゅ', 'yu'], ['ょ', 'yo'],
  ['ゎ', 'wa'], ['っ', 'tsu'], ['ゕ', 'ka'], ['ゖ', 'ke']
]
const katakanaOnly = [['ヷ', 'va'], ['ヸ', 'vi'], ['ヹ', 've'], ['ヺ', 'vo']]

const toKatakana = (kana) => String.fromCodePoint(kana.codePointAt(0) + 0x60)

export const hiragana = gojuon
export const katakana = [...gojuon.map(([k, r]) => [toKatakana(k), r]), ...katakanaOnly]
export const small = [...smallKana, ...smallKana.map(([k, r]) => [toKatakana(k), r])]

const palatalised = ['hi', 'ki', 'gi', 'mi', 'ni', 'bi', 'pi', 'ri']

// The syllable that a small kana's romaji makes of the one before it (null: it stands alone).
export function mergeSmallKana (last, small) {
  if (small === 'tsu' || last === undefined) return null
  if (last.length === 2) {
    if (last === 'ku' || last === 'gu') return last[0] + 'w' + small.at(-1)
    if (palatalised.includes(last)) return last[0] + 'y' + small.at(-1)
    return last[0] + small
  }
  if (last.length === 3 && small.length === 1) return last.slice(0, 2) + small
  if (last.length > 1) return last.slice(0, -1) + small.slice(1)
  if (last === 'u') return 'w' + small
  if (last === 'i') return 'y' + small
  return null
}

const onsets = ['ch', 'sh', 'ts', 'k', 'g', 's', 'z', 'j', 't', 'd', 'n', 'h', 'f', 'b', 'p', 'm', 'y', 'r', 'w', 'v']
const vowels = ['a', 'i', 'u', 'e', 'o']

// The phonemes of a romaji syllable: an onset (with its y or w glide), a vowel; "n" is the moraic
// nasal N; a doubled first letter is the sokuon "cl".
export function syllablePhonemes (syllable) {
  if (syllable === 'n') return ['N']
  if (syllable === 'cl') return ['cl']
  let rest = syllable
  const phonemes = []
  if (rest.length > 2 && rest[0] === rest[1] && !vowels.includes(rest[0])) {
    phonemes.push('cl')
    rest = rest.slice(1)
  } else if (rest.startsWith('cch')) {
    phonemes.push('cl')
    rest = rest.slice(1)
  }
  const vowel = rest.at(-1)
  if (!vowels.includes(vowel)) return null
  const onset = rest.slice(0, -1)
  if (onset === '') return [...phonemes, vowel]
  const base = onsets.find((o) => onset === o || onset === o + 'y' || onset === o + 'w')
  if (!base) return null
  return [...phonemes, onset, vowel]
}

const mannerOf = {
  k: 'stop', g: 'stop', t: 'stop', d: 'stop', b: 'stop', p: 'stop',
  s: 'fricative', sh: 'fricative', z: 'fricative', f: 'fricative', h: 'aspirate', v: 'fricative',
  ch: 'affricate', ts: 'affricate', j: 'affricate',
  n: 'nasal', m: 'nasal', r: 'liquid', y: 'semivowel', w: 'semivowel'
}

// Every onset the syllables use with its class, the vowels, the two codas, the pause, and the
// silence "sil": no syllable's phoneme, but the standard engine pads every phoneme context with it
// and needs its number in the table; last, so that the others keep theirs.
export function phonemeClasses (syllables) {
  const classes = Object.fromEntries(vowels.map((v) => [v, 'vowel']))
  for (const syllable of syllables) {
    for (const phoneme of syllablePhonemes(syllable) ?? []) {
      if (classes[phoneme]) continue
      const base = onsets.find((o) => phoneme === o || phoneme === o + 'y' || phoneme === o + 'w')
      if (base) classes[phoneme] = mannerOf[base]
    }
  }
  return { ...classes, N: 'coda', cl: 'coda', pau: 'silence', sil: 'silence' }
}

// Every syllable the tables can make: single kana, kana with a small kana, and their doubled forms.
export function allSyllables () {
  const singles = new Set([...hiragana, ...katakana, ...small].map(([, r]) => r))
  const merged = new Set(singles)
  for (const last of singles) {
    for (const [, s] of small) {
      const syllable = mergeSmallKana(last, s)
      if (syllable) merged.add(syllable)
    }
  }
  const syllables = new Set(merged)
  for (const syllable of merged) {
    if (!vowels.includes(syllable[0]) && syllable !== 'n') syllables.add(syllable[0] + syllable)
  }
  syllables.add('cl')
  return [...syllables].filter((s) => syllablePhonemes(s)).sort()
}
