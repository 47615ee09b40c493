// Writes the stored form of one text dictionary beside it.
// Usage: node write.mjs <text file> <parse mode 0-3> <table flags>
import { writeStoredDictionary } from './stored_dictionary.mjs'

const [path, mode, tableFlags] = process.argv.slice(2)
if (!path || mode === undefined || tableFlags === undefined) {
  console.error('usage: node write.mjs <text file> <parse mode 0-3> <table flags>')
  process.exit(2)
}
writeStoredDictionary(path, Number(mode), Number(tableFlags))
