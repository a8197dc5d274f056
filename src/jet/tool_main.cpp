// orlune-mdb: lists, exports and imports tables of Access (Jet 4) files and creates the upload templates.
#include "jet/JetCsv.h"
#include "jet/JetDatabase.h"
#include "jet/JetSync.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace orl::jet;

#ifndef ORLUNE_VERSION_TEXT
// Fallback printed by --version when the build supplies no version text of its own.
#define ORLUNE_VERSION_TEXT "unknown"
#endif

namespace {

// Shown on standard error for a usage error and on standard output for --help.
const char* const kUsage = "usage: orlune-mdb tables FILE\n"
                           "       orlune-mdb columns FILE TABLE\n"
                           "       orlune-mdb export FILE TABLE            (CSV, UTF-8, header line, to standard output)\n"
                           "       orlune-mdb import FILE TABLE CSVFILE    (CSV with a header line of column names)\n"
                           "       orlune-mdb create-template entry|rq3proto FILE\n"
                           "       orlune-mdb --help | --version\n";

// Exit status 2 marks a usage error, kept apart from status 1, which failWith uses for an
// operation that failed.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Prefixes the program name so the message is recognisable among other tools' output on standard
// error.
int failWith(const std::string& msg)
{
    std::fprintf(stderr, "orlune-mdb: %s\n", msg.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    // --help and --version count only as the sole argument; with extra arguments they fall through
    // to the unknown-command check below and give a usage error.
    if (argc == 2 && (cmd == "--help" || cmd == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs("\nLists, exports and imports the tables of Access (Jet 4) files and creates the two empty upload\n"
                   "data file templates (entry: Entry.MDB, rq3proto: RQ3Proto.MDB). Exit status: 0 success, 1 failure,\n"
                   "2 usage error.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && cmd == "--version") {
        std::printf("orlune-mdb %s\n", ORLUNE_VERSION_TEXT);
        return 0;
    }
    std::string err;
    if (cmd == "create-template") {
        if (argc != 4)
            return usage();
        const std::string kind = argv[2];
        std::vector<TableSpec> tableDef;
        if (kind == "entry")
            tableDef = entryTemplate();
        else if (kind == "rq3proto")
            tableDef = rq3ProtoTemplate();
        else
            return usage();
        // The template is built under a ".tmp" name beside the target and only then renamed over
        // it, so a failed create leaves an existing target untouched; a leftover temporary file
        // from an earlier run is removed first.
        const std::string tmp = std::string(argv[3]) + ".tmp";
        removeFile(tmp);
        if (!Database::create(tmp, tableDef, &err))
            return failWith(err);
        // Replaces an existing file on every system (a plain rename refuses to on Windows).
        if (!renameFile(tmp, argv[3])) {
            removeFile(tmp);
            return failWith(std::string("cannot write ") + argv[3]);
        }
        return 0;
    }
    // Only import opens the file for writing; every other command opens it read-only.
    const bool readOnly = cmd != "import";
    // Checks the argument count per known command; an unknown command passes this test because
    // none of its conditions apply, and is caught by the next check.
    if ((cmd == "tables" && argc != 3) || (cmd == "columns" && argc != 4) || (cmd == "export" && argc != 4)
        || (cmd == "import" && argc != 5))
        return usage();
    if (cmd != "tables" && cmd != "columns" && cmd != "export" && cmd != "import")
        return usage();
    auto db = Database::open(argv[2], &err, readOnly);
    if (!db)
        return failWith(err);
    if (cmd == "tables") {
        for (const auto& n : db->tableNames())
            std::printf("%s\n", n.c_str());
        return 0;
    }
    // For columns, export and import the third argument names the table.
    const Table* t = db->table(argv[3]);
    if (!t)
        return failWith(std::string("no table ") + argv[3] + " in " + argv[2]);
    if (cmd == "columns") {
        for (const auto& c : t->columns) {
            std::string type = typeName(c.type);
            // A Text column prints half of its stored length, e.g. a length of 100 prints as "Text
            // (50)".
            if (c.type == ColType::Text)
                type += " (" + std::to_string(c.length / 2) + ")";
            if (c.type == ColType::Numeric)
                type += " (" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
            if (c.isAutoNumber())
                type += " AutoNumber";
            std::printf("%s\t%s\n", c.name.c_str(), type.c_str());
        }
        return 0;
    }
    if (cmd == "export") {
        // Streamed row by row: a large table is never held as one text (a failure is reported by the exit code).
        if (!exportCsv(*db, *t, std::cout, &err))
            return failWith(err);
        // A failed flush of standard output also gives status 1, but without a message.
        return std::cout.flush() ? 0 : 1;
    }
    // Binary mode hands the CSV bytes to the importer without newline translation.
    std::ifstream in(argv[4], std::ios::binary);
    if (!in)
        return failWith(std::string("cannot open ") + argv[4]);
    int64_t rows = 0;
    if (!importCsv(*db, t->name, in, &rows, &err))
        return failWith(err);
    // The import is followed by an explicit commit; when importCsv fails, main returns before
    // commit is called.
    if (!db->commit(&err))
        return failWith(err);
    // The row count goes to standard error, which keeps standard output empty.
    std::fprintf(stderr, "%lld rows imported\n", (long long)rows);
    return 0;
}
