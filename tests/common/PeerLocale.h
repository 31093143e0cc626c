// Peer programs (gerbv, ghostscript) read their numbers with the C library,
// in the process locale: under a German locale "-0.1" on a command line
// would be read as 0.
#pragma once
#include <QProcess>
#include <QProcessEnvironment>

namespace vortest {

inline void InCLocale(QProcess& run)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    run.setProcessEnvironment(environment);
}

} // namespace vortest
