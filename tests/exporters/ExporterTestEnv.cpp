/*
 * Reads the program and error logs, written in Big5, back as text.
 */
#include "ExporterTestEnv.h"

#include "core/TextCodec.h"

namespace orl::test {

QString ExporterTest::programLog() const
{
    return fromBig5(readFile(globals().logPath));
}

QString ExporterTest::errorLog() const
{
    return fromBig5(readFile(globals().errPath));
}

} // namespace orl::test
