// Toneless pinyin syllables into the two Mandarin phoneme sets, by rule:
//   pinyin-c  the initial and the final as written in pinyin tables ("zh" "uang")
//   xsampa    one X-SAMPA symbol per sound, medials as glides, offglides and nasals as codas

const initials = ['zh', 'ch', 'sh', 'b', 'p', 'm', 'f', 'd', 't', 'n', 'l', 'g', 'k', 'h', 'j', 'q', 'x', 'r', 'z', 'c', 's']

// Finals as pinyin tables write them after an initial; "v" is ü, "iz" and "ir" the apical vowels.
const finals = {
  a: ['a'], o: ['o'], e: ['7'], i: ['i'], u: ['u'], v: ['y'], er: ['@`'],
  ai: ['a', 'i_^'], ei: ['e', 'i_^'], ao: ['A', 'u_^'], ou: ['o', 'u_^'],
  an: ['a', 'n_}'], en: ['@', 'n_}'], ang: ['A', 'N'], eng: ['@', 'N'], ong: ['U', 'N'],
  ia: ['j', 'a'], ie: ['j', 'E'], iao: ['j', 'A', 'u_^'], iou: ['j', 'o', 'u_^'], ian: ['j', 'E', 'n_}'],
  in: ['i', 'n_}'], iang: ['j', 'A', 'N'], ing: ['i', 'N'], iong: ['j', 'U', 'N'],
  ua: ['w', 'a'], uo: ['w', 'o'], uai: ['w', 'a', 'i_^'], uei: ['w', 'e', 'i_^'], uan: ['w', 'a', 'n_}'],
  uen: ['w', '@', 'n_}'], uang: ['w', 'A', 'N'], ueng: ['w', '@', 'N'],
  ve: ['H', 'E'], van: ['H', 'E', 'n_}'], vn: ['y', 'n_}'],
  iz: ['i\\'], ir: ['i`']
}

const initialSounds = {
  b: 'p', p: 'p_h', m: 'm', f: 'f', d: 't', t: 't_h', n: 'n', l: 'l', g: 'k', k: 'k_h', h: 'x',
  j: 'ts\\', q: 'ts\\_h', x: 's\\', zh: 'ts`', ch: 'ts`_h', sh: 's`', r: 'z`', z: 'ts', c: 'ts_h', s: 's'
}

// Zero-initial spellings and the abbreviations of pinyin, undone into table finals.
const zeroInitial = {
  yi: 'i', ya: 'ia', ye: 'ie', yao: 'iao', you: 'iou', yan: 'ian', yin: 'in', yang: 'iang', ying: 'ing',
  yong: 'iong', wu: 'u', wa: 'ua', wo: 'uo', wai: 'uai', wei: 'uei', wan: 'uan', wen: 'uen', wang: 'uang',
  weng: 'ueng', yu: 'v', yue: 've', yuan: 'van', yun: 'vn', yo: 'o'
}

// [initial or '', table final] of a toneless lower-case syllable; null when it is no pinyin.
export function splitSyllable (syllable) {
  if (Object.hasOwn(zeroInitial, syllable)) return ['', zeroInitial[syllable]]
  if (Object.hasOwn(finals, syllable)) return ['', syllable]
  const initial = initials.find((i) => syllable.startsWith(i) && syllable.length > i.length)
  if (!initial) return null
  let final = syllable.slice(initial.length)
  if ('jqx'.includes(initial)) final = final.replace(/^u/, 'v')
  if (final === 'iu') final = 'iou'
  else if (final === 'ui') final = 'uei'
  else if (final === 'un') final = 'jqx'.includes(initial) ? 'vn' : 'uen'
  else if (final === 'i' && ['z', 'c', 's'].includes(initial)) final = 'iz'
  else if (final === 'i' && ['zh', 'ch', 'sh', 'r'].includes(initial)) final = 'ir'
  if (!Object.hasOwn(finals, final) || final === 'er') return null
  return [initial, final]
}

export function pinyinC (syllable) {
  const parts = splitSyllable(syllable)
  return parts && parts.filter((p) => p !== '')
}

export function mandarinXsampa (syllable) {
  const parts = splitSyllable(syllable)
  return parts && [...(parts[0] ? [initialSounds[parts[0]]] : []), ...finals[parts[1]]]
}

const mannerOfInitial = {
  b: 'stop', p: 'stop', d: 'stop', t: 'stop', g: 'stop', k: 'stop',
  m: 'nasal', n: 'nasal', l: 'liquid', r: 'liquid',
  f: 'fricative', h: 'aspirate', x: 'fricative', sh: 'fricative', s: 'fricative',
  j: 'affricate', q: 'affricate', zh: 'affricate', ch: 'affricate', z: 'affricate', c: 'affricate'
}

export function pinyinCClasses () {
  const classes = { ...mannerOfInitial }
  for (const [final, sounds] of Object.entries(finals)) {
    const glides = sounds.some((s) => ['j', 'w', 'H'].includes(s) || s.endsWith('_^'))
    classes[final] = glides ? 'diphthong' : 'vowel'
  }
  return classes
}

export function mandarinXsampaClasses () {
  const classes = {}
  for (const [initial, sound] of Object.entries(initialSounds)) classes[sound] = mannerOfInitial[initial]
  for (const sounds of Object.values(finals)) {
    for (const sound of sounds) {
      if (['j', 'w', 'H'].includes(sound)) classes[sound] = 'semivowel'
      else if (/_\^$|_\}$/.test(sound) || sound === 'N') classes[sound] = 'coda'
      else classes[sound] = 'vowel'
    }
  }
  return classes
}
