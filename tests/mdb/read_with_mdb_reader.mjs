// Reads one table with the npm package mdb-reader, an independent reader of MDB files, and
// prints its columns and rows as JSON lines for the tests to compare.
// Usage: node read_with_mdb_reader.mjs MODULE_DIR FILE TABLE
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const [moduleDir, file, tableName] = process.argv.slice(2);
const { default: MDBReader } = await import(pathToFileURL(join(moduleDir, "lib", "node", "index.js")).href);
const reader = new MDBReader(readFileSync(file));
const table = reader.getTable(tableName);
const columns = table.getColumns();
console.log(JSON.stringify(columns.map((c) => [c.name, c.type, c.size ?? null])));
const show = (v) => {
  if (v === null || v === undefined) return null;
  if (Buffer.isBuffer(v)) return "hex:" + v.toString("hex");
  if (v instanceof Date) return "date:" + v.toISOString();
  return typeof v === "object" ? JSON.stringify(v) : String(v);
};
for (const row of table.getData()) console.log(JSON.stringify(columns.map((c) => show(row[c.name]))));
