// Writes the stored form of a text dictionary beside it (<text>.qldict), so that the studio's first
// lookup reads one checked block instead of parsing the text. The layout and the parse rules are
// those of engine/language/stored_dictionary.cpp and multidictionary.cpp, byte for byte:
//   stamp (32 bytes): "QLDS", 1, text size (u64), text hash (u64), parse mode, table flags
//   block: "QLMD", 2, counts of keys, entries, fields, field texts, text size; each key's first
//          entry; each key's text (offset, length); each entry's first field; each field's
//          number; each field text (offset, length); the field texts in byte order, then the keys
//          in byte order.
// The studio reads a stored form only while its stamp matches the text beside it, so a text edited
// later is parsed again rather than read stale.
import { readFileSync, renameSync, writeFileSync } from 'node:fs'

export const modes = { plain: 0, cmudict: 1, cedict: 2, single: 3 }
export const flags = { comma: 0x01, space: 0x02, tab: 0x04, skipEmpty: 0x10 }

const mask64 = (1n << 64n) - 1n

// The text's hash as the studio computes it: eight bytes a step, each folded in by a multiply and
// a rotation, the last partial step padded with zeros.
export function textHash (bytes) {
  let hash = 0x9E3779B97F4A7C15n ^ BigInt(bytes.length)
  const mix = (word) => {
    hash = ((hash ^ ((word * 0xBF58476D1CE4E5B9n) & mask64)) * 0x94D049BB133111EBn) & mask64
    hash ^= hash >> 31n
  }
  let k = 0
  for (; k + 8 <= bytes.length; k += 8) mix(bytes.readBigUInt64LE(k))
  const tail = Buffer.alloc(8)
  bytes.copy(tail, 0, k)
  mix(tail.readBigUInt64LE(0))
  return hash
}

// Strings below are 'latin1' decodings of the UTF-8 bytes: one character a byte, so lengths,
// comparisons and sorting are those of the bytes.
const asciiLower = (s) => s.replace(/[A-Z]+/g, (run) => run.toLowerCase())

function rowsOf (text, tableFlags) {
  const separator = tableFlags & flags.comma ? ',' : tableFlags & flags.space ? ' ' : tableFlags & flags.tab ? '\t' : null
  if (separator === null) return []
  if (text === '' || !text.endsWith('\n')) text += '\n'
  const lines = text.split('\n')
  lines.pop() // after the last line end
  while (lines.length > 0 && (lines[lines.length - 1] === '' || lines[lines.length - 1] === '\r')) lines.pop()
  return lines.map((line) => {
    if (line.endsWith('\r')) line = line.slice(0, -1)
    const fields = line === '' ? [] : line.split(separator)
    return tableFlags & flags.skipEmpty ? fields.filter((f) => f !== '') : fields
  })
}

function withoutVariantNumber (word) {
  const open = word.indexOf('(')
  if (open < 0) return word
  const close = word.indexOf(')', open)
  return close < 0 ? word : word.slice(0, open) + word.slice(close + 1)
}

function stripBrackets (entry) {
  if (entry.length === 0) return entry
  if (entry[0].startsWith('[')) entry[0] = entry[0].slice(1)
  const last = entry.length - 1
  if (entry[last].endsWith(']')) entry[last] = entry[last].slice(0, -1)
  return entry
}

// Key to its entries in row order, by the parse mode the studio registers the file with.
export function entriesOf (text, mode, tableFlags) {
  const entries = new Map()
  const add = (key, entry) => {
    const list = entries.get(key)
    if (list) list.push(entry)
    else entries.set(key, [entry])
  }
  for (const row of rowsOf(text, tableFlags)) {
    if (mode === modes.plain) {
      if (row.length > 0) add(asciiLower(row[0]), row.slice(1))
    } else if (mode === modes.cmudict) {
      if (row.length > 0 && !row[0].startsWith(';')) add(asciiLower(withoutVariantNumber(row[0])), row.slice(1))
    } else if (mode === modes.cedict) {
      if (row.length >= 3 && !row[0].startsWith('#')) {
        const entry = stripBrackets(row.slice(2))
        if (row[1] !== row[0]) add(row[1], [...entry])
        add(row[0], entry)
      }
    } else if (mode === modes.single) {
      if (row.length > 0 && !row[0].startsWith('/')) add(row[0], stripBrackets([row.length > 1 ? row[1] : row[0]]))
    } else {
      throw new Error(`unknown parse mode ${mode}`)
    }
  }
  return entries
}

const byBytes = (a, b) => (a < b ? -1 : a > b ? 1 : 0)

// The block of the entries, as multidictionary.cpp lays it out.
export function blockOf (entries) {
  const keys = [...entries.keys()].sort(byBytes)
  const names = new Set()
  let entryCount = 0
  let fieldCount = 0
  for (const key of keys) {
    for (const entry of entries.get(key)) {
      entryCount++
      fieldCount += entry.length
      for (const field of entry) names.add(field)
    }
  }
  const sortedNames = [...names].sort(byBytes)
  const numberOf = new Map(sortedNames.map((name, number) => [name, number]))
  let textSize = 0
  for (const s of sortedNames) textSize += s.length
  for (const k of keys) textSize += k.length

  const keyEntries = 28
  const keyTexts = keyEntries + 4 * (keys.length + 1)
  const entryFields = keyTexts + 8 * keys.length
  const fields = entryFields + 4 * (entryCount + 1)
  const nameTexts = fields + 4 * fieldCount
  const text = nameTexts + 8 * sortedNames.length
  const total = text + textSize
  if (total > 0xFFFFFFFF) throw new Error('dictionary too large for its stored form')

  const out = Buffer.alloc(total)
  out.write('QLMD', 0, 'latin1')
  out.writeUInt32LE(2, 4)
  out.writeUInt32LE(keys.length, 8)
  out.writeUInt32LE(entryCount, 12)
  out.writeUInt32LE(fieldCount, 16)
  out.writeUInt32LE(sortedNames.length, 20)
  out.writeUInt32LE(textSize, 24)
  let written = 0
  const putText = (pair, s) => {
    out.writeUInt32LE(written, pair)
    out.writeUInt32LE(s.length, pair + 4)
    out.write(s, text + written, 'latin1')
    written += s.length
  }
  sortedNames.forEach((name, number) => putText(nameTexts + 8 * number, name))
  let entry = 0
  let field = 0
  keys.forEach((key, k) => {
    out.writeUInt32LE(entry, keyEntries + 4 * k)
    putText(keyTexts + 8 * k, key)
    for (const list of entries.get(key)) {
      out.writeUInt32LE(field, entryFields + 4 * entry++)
      for (const name of list) out.writeUInt32LE(numberOf.get(name), fields + 4 * field++)
    }
  })
  out.writeUInt32LE(entry, keyEntries + 4 * keys.length)
  out.writeUInt32LE(field, entryFields + 4 * entry)
  return out
}

export function stampOf (bytes, mode, tableFlags) {
  const stamp = Buffer.alloc(32)
  stamp.write('QLDS', 0, 'latin1')
  stamp.writeUInt32LE(1, 4)
  stamp.writeBigUInt64LE(BigInt(bytes.length), 8)
  stamp.writeBigUInt64LE(textHash(bytes), 16)
  stamp.writeUInt32LE(mode, 24)
  stamp.writeUInt32LE(tableFlags, 28)
  return stamp
}

// Writes <textPath>.qldict for the text file as it is now on disk, through a file of its own
// renamed over the old one. Returns the number of keys.
export function writeStoredDictionary (textPath, mode, tableFlags) {
  const bytes = readFileSync(textPath)
  const entries = entriesOf(bytes.toString('latin1'), mode, tableFlags)
  const target = textPath + '.qldict'
  writeFileSync(target + '.tmp', Buffer.concat([stampOf(bytes, mode, tableFlags), blockOf(entries)]))
  renameSync(target + '.tmp', target)
  return entries.size
}
