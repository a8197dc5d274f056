#pragma once
#include <QString>
#include <QStringList>

namespace orl {

class Connection;

/// The POS values loaded at every service start.
struct PosParams {
    QString opDate;     ///< shared current business day "YYYY/MM/DD" (xxPARAM OPDATE); "" when unknown
    QString storeId;    ///< xxPARAM StoreID, default the customer name of the start-up globals
    QString terminalId; ///< the POS's terminal id (per-user store RQ3, section SYS, POSID), default "WS01"
    QString custApp;    ///< xxPARAM CustApp, upper case
    QString cdType;     ///< customer display type (RQ3, section CD, CDtype)
    QString cdPort;     ///< customer display port (RQ3, section CD, CDport)
};

/// The process-wide values; the day close and the start command also change opDate.
PosParams& posParams();

/// Loads the POS parameters on `c` (the POS connection, dialect already set) into posParams(), with the
/// terminal chores: customer-display port check and reset, OPDATE correction, POSID default, the pay-type and
/// UseNatecCard checks, and the MATLIST column width.
void fdRQ3_InitRQ3(Connection& c);
/// The same on the POS connection.
void fdRQ3_InitRQ3();

/// True when `device` is no "COM"/"LPT" port, or when that port can be opened for reading and writing.
bool portCheck(const QString& device);
/// Sets a COM port to `baud` (9600 when empty or not numeric), 8 data bits, no parity, 1 stop bit.
/// False (with a program-log line) when the command fails; false with a warning for a port that is no COM port.
bool resetComPort(const QString& port, const QString& baud = QString());

// Platform parts.
/// The device behind a port name ("COM3" → "/dev/ttyS2" here, "\\.\COM3" on Windows).
QString portDevice(const QString& port);
/// True when the device opens for reading and writing (closed again at once).
bool canOpenPort(const QString& device);
/// The program and argument vector that set a COM port's line parameters.
void portResetCommand(const QString& port, const QString& baud, QString* program, QStringList* arguments);

} // namespace orl
