/*
 * Gives PgStream a form in which no session can ever be opened. Every state check and start
 * request answers false, close does nothing, and both queries and read-ahead takes report Declined
 * with no recordset. The constructor still allocates the empty Session, so m_s is never null.
 */
#include "posdb/PgStream.h"

// Built without PostgreSQL's client library: every result goes through the ODBC driver.
namespace orl {

struct PgStream::Session {};

PgStream::PgStream()
    : m_s(std::make_unique<Session>())
{
}

PgStream::~PgStream() = default;

bool PgStream::available()
{
    return false;
}

bool PgStream::open(const QString&, QString*)
{
    return false;
}

bool PgStream::isOpen() const
{
    return false;
}

void PgStream::close() {}

// Writes through outcome without checking it, so callers must pass a valid pointer.
std::unique_ptr<Recordset> PgStream::query(const QString&, int, Outcome* outcome, QString*)
{
    *outcome = Outcome::Declined;
    return nullptr;
}

bool PgStream::streamOpen() const
{
    return false;
}

bool PgStream::startAhead(const QString&, int, const QString&, int, bool)
{
    return false;
}

std::unique_ptr<Recordset> PgStream::takeAhead(Outcome* outcome, QString*)
{
    *outcome = Outcome::Declined;
    return nullptr;
}

bool PgStream::aheadPending() const
{
    return false;
}

} // namespace orl
