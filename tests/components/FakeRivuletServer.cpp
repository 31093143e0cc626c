// A stand-in for the flow design program's server: serves one conversation
// on the local socket NAME, appends every frame it gets, exactly as it came,
// to RECORD and answers each with one byte; with "silent" it never answers.
// It ends when the conversation ends, and after a minute in any case.
#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdint>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString record = QString::fromLocal8Bit(argv[2]);
    const bool silent = argc > 3 && qstrcmp(argv[3], "silent") == 0;
    constexpr uint32_t kMaxData = 1u << 20;

    QLocalServer::removeServer(name);
    QLocalServer server;
    if (!server.listen(name))
        return 3;
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    QByteArray pending;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        // One conversation per start: the next start serves the next one.
        server.close();
        QObject::connect(socket, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
        QObject::connect(socket, &QLocalSocket::readyRead, [&, socket] {
            pending += socket->readAll();
            while (pending.size() >= 5) {
                uint32_t size = 0;
                for (int i = 0; i < 4; ++i)
                    size |= uint32_t(uint8_t(pending[i])) << (8 * i);
                if (size > kMaxData) {
                    socket->abort();
                    return;
                }
                if (pending.size() < qsizetype(size) + 5)
                    return;
                QFile out(record);
                if (!out.open(QIODevice::Append))
                    return;
                out.write(pending.left(qsizetype(size) + 5));
                out.close();
                pending.remove(0, qsizetype(size) + 5);
                if (!silent) {
                    socket->write("\1", 1);
                    socket->flush();
                }
            }
        });
    });
    return app.exec();
}
