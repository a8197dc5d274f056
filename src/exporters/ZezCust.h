#pragma once
#include "exporters/RunContext.h"

#include <QString>

namespace orl {

class Connection;

/// One customer of the mall's "Cust.txt", as cut from its line (texts trimmed except the mark; dates and the
/// bonus amount still as text).
struct CustRecord {
    QString custMark;
    QString custNo;
    QString fmComId;
    QString custName;
    QString custSex;
    QString idNo;      ///< first 10 characters
    QString birthDate;
    QString tel1;      ///< area code and number together
    QString fax;       ///< area code and number together
    QString mobile;
    QString zip;
    QString billAddr1; ///< first 40 characters
    QString bno;
    QString email;
    QString remark2;
    QString remark1;
    QString remark;    ///< the status code as its word ("正常", "離職" …) or the code as read
    QString goodThru;
    QString tBonusAmt;
};

/// Cuts one line of "Cust.txt", already decoded from Big5; positions count characters.
CustRecord parseCustLine(const QString& line);

/// Inserts the customer into table Cust on `c`, every value bound; dates that are no date become NULL, an empty
/// amount 0. False, reported under "ADD_CUST", when the database refused it.
bool ADD_CUST(const CustRecord& record, Connection& c);

/// What importing a customer file did.
struct CustImport {
    bool ok = false;
    int count = 0;   ///< customers inserted (0 unless ok)
    int line = 0;    ///< the line that stopped the import (1-based), 0 when none did
    QString custNo;  ///< its customer number when it was read
    QString error;   ///< why it stopped
};

/// Replaces the rows of Cust with the customers of the Big5 file at `path`, in one transaction: when any line
/// cannot be read or inserted nothing changes and the result names that line. Blank lines are skipped.
CustImport importCustFile(Connection& c, const QString& path);

/// Mode ZEZ at service start: fetches the mall's "Cust.txt" by FTP into BackupDir, loads it into Cust and moves
/// it into "LOG" (on every path, so the same file is not read twice). True when the file was fetched and loaded;
/// the start goes on whatever the result.
bool GetDataByZEZ(const RunContext& ctx);

} // namespace orl
