// Prints an Access file as the npm package mdb-reader reads it (JSON): tables, columns, row counts and rows.
// Dates as "YYYY-MM-DDThh:mm:ss" (UTC), binary values in lower-case hex, currency and decimals as text.
import MDBReader from "mdb-reader";
import { readFileSync } from "fs";

const reader = new MDBReader(readFileSync(process.argv[2]));
const out = {};
for (const name of reader.getTableNames()) {
    const table = reader.getTable(name);
    const columns = table.getColumns();
    const rows = table.getData().map((row) => columns.map((c) => {
        const v = row[c.name];
        if (v === null || v === undefined) return null;
        if (v instanceof Date) return v.toISOString().slice(0, 19);
        if (Buffer.isBuffer(v)) return v.toString("hex");
        if (typeof v === "bigint") return v.toString();
        return v;
    }));
    out[name] = {
        rowCount: table.rowCount,
        columns: columns.map((c) => ({ name: c.name, type: c.type, auto: !!c.autoLong })),
        rows,
    };
}
process.stdout.write(JSON.stringify(out));
