// Prints every user table of a Jet database as JSON, in a form the import
// tests compare with exactly: dates as milliseconds since 1970 (UTC),
// currency and decimals as numbers, binary values as hex.
import { readFileSync } from "fs";
import MDBReader from "mdb-reader";

function plain(value, type) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return { date: value.getTime() };
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return { hex: Buffer.from(value).toString("hex") };
  if (type === "currency" || type === "numeric") return Number(value);
  if (typeof value === "bigint") return Number(value);
  return value;
}

const reader = new MDBReader(readFileSync(process.argv[2]));
const tables = reader.getTableNames().map((name) => {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  const rows = table.getData().map((row) => columns.map((c) => plain(row[c.name], c.type)));
  return { name, columns: columns.map((c) => ({ name: c.name, type: c.type, size: c.size })), rows };
});
process.stdout.write(JSON.stringify({ tables }));
