// A session bus of a test's own, and gdbus as the client that drives an
// editor through it.
#pragma once

#include "AppTestSupport.h"
#include "app/VorAutomation.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <tuple>

namespace apptest {

// A session bus of the test's own, with the service directory of `dataHome`.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dataHome.string()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dataHome.string()));
        env.insert(QStringLiteral("VORANT_LOCAL_SERVER"), QString::fromStdString((dataHome / "server").string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(vortest::kPeerWaitMs) && WaitFor([this] { return daemon.canReadLine(); }, vortest::kPeerWaitMs))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("vortest-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vortest-client"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    // Runs gdbus against the bus while the editor keeps answering. Exit
    // code, standard output and standard error.
    std::tuple<int, QString, QString> Gdbus(const QStringList& arguments)
    {
        QProcess p;
        p.start(QStringLiteral("gdbus"), WithAddress(arguments));
        WaitFor([&] { return p.state() == QProcess::NotRunning; }, vortest::kPeerWaitMs);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    std::tuple<int, QString, QString> CallApp(const QString& method, const QStringList& args)
    {
        return Gdbus(AppCall(method, args));
    }
    // gdbus arguments of a call of an IApp method.
    static QStringList AppCall(const QString& method, const QStringList& args)
    {
        return QStringList{QStringLiteral("call"), QStringLiteral("--dest"),
                           QString::fromLatin1(TVorAutomation::ServiceName), QStringLiteral("--object-path"),
                           QStringLiteral("/Application"), QStringLiteral("--method"),
                           QStringLiteral("org.tarnex.Vorant6.IApp.") + method} +
               args;
    }
    // The gdbus command's arguments with this bus.
    QStringList WithAddress(const QStringList& arguments) const
    {
        return QStringList{arguments.front(), QStringLiteral("--address"), address} + arguments.mid(1);
    }

    QProcess daemon;
    QString address;
};

} // namespace apptest
