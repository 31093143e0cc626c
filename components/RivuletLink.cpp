/*
 * Finds and starts the partner program and talks to it over a local socket, one framed request and
 * one answer byte at a time. Finding rests on program files near the editor's folder and on
 * machine-wide settings. A conversation must be open, through a single attempt or the retry loop
 * meant for use after a start, before Poke or Execute can succeed. The open flag is kept apart
 * from the socket, because the server can end the conversation while the socket object still has
 * to live.
 */
#include "components/RivuletLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

DDE_Data* PartnerDdeLink = nullptr;

namespace {

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QSettings RivuletSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Corvane Software"),
                     QStringLiteral("Rivulet"));
}

} // namespace

std::vector<std::string> RivuletCandidates(const std::string& editorFolder)
{
    std::string folder = editorFolder;
    if (folder.empty())
        folder = QCoreApplication::applicationDirPath().toStdString();
    // The parent of the editor's folder; a trailing separator names the
    // same folder.
    std::filesystem::path base(folder);
    // "/opt/ed/" has no file name part, so it first becomes "/opt/ed" and then "/opt". Without
    // this step the second parent_path() would yield the editor's own folder.
    if (!base.has_filename())
        base = base.parent_path();
    base = base.parent_path();
    std::vector<std::string> candidates;
    for (const char* name : {"Design/Lumenwright", "Design/Rivulet", "Design64/Lumenwright", "Design64/Rivulet"})
        candidates.push_back((base / name).string());
    return candidates;
}

std::string FindRivuletCandidate(const std::string& editorFolder)
{
    for (const std::string& candidate : RivuletCandidates(editorFolder))
        if (QFileInfo(Q(candidate)).isFile())
            return candidate;
    return {};
}

bool RivuletKeyOpens()
{
    return QFileInfo::exists(RivuletSettings().fileName());
}

std::string RivuletKeyExecutable()
{
    if (!RivuletKeyOpens())
        return {};
    return RivuletSettings().value(QStringLiteral("executable")).toString().toStdString();
}

bool RivuletCanBeFound(const std::string& editorFolder)
{
    if (!FindRivuletCandidate(editorFolder).empty())
        return true;
    return !RivuletKeyExecutable().empty();
}

bool StartRivulet(const std::string& program, std::string* error)
{
    QProcess process;
    process.setProgram(Q(program));
    process.setArguments({QStringLiteral("-appserver")});
    process.setStandardInputFile(QProcess::nullDevice());
    // Success means that the process was launched, not that its socket is listening yet;
    // ConnectAfterStart bridges that gap.
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString().toStdString();
    return false;
}

DDE_Data::DDE_Data(TRivuletPlaces places) : places_(std::move(places))
{
    // The settings alone count, as do the program files.
    available_ = RivuletKeyOpens() || !FindRivuletCandidate(places_.editorFolder).empty();
}

DDE_Data::~DDE_Data()
{
    DDEDisconnectFromServer();
}

bool DDE_Data::DDEConnectToServer(int timeoutMs)
{
    if (open_)
        return true;
    conversation_.reset();
    auto socket = std::make_unique<QLocalSocket>();
    // Only one answer byte is ever read: a peer that floods the
    // conversation cannot grow the editor's memory.
    socket->setReadBufferSize(4096);
    socket->connectToServer(Q(places_.serverName));
    if (!socket->waitForConnected(std::max(0, timeoutMs)))
        return false;
    // Hooked up only after a successful connection, so failed attempts cannot reach the callback.
    // The lambda holds `this`, so DDEDisconnectFromServer, which the destructor also runs, cuts
    // the hook before it aborts the socket.
    QObject::connect(socket.get(), &QLocalSocket::disconnected, [this] { DDECallback(); });
    conversation_ = std::move(socket);
    open_ = true;
    return true;
}

void DDE_Data::DDEDisconnectFromServer()
{
    open_ = false;
    if (!conversation_)
        return;
    // Taken out first: aborting emits the disconnect notification.
    std::unique_ptr<QLocalSocket> socket = std::move(conversation_);
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    socket->abort();
}

bool DDE_Data::ConnectAfterStart()
{
    QElapsedTimer elapsed;
    elapsed.start();
    const int interval = std::max(1, places_.connectIntervalMs);
    for (;;) {
        const qint64 left = places_.connectTimeoutMs - elapsed.elapsed();
        // An attempt waits for one interval or the time left, whichever is shorter. With a
        // time-out of 0 one attempt is still made.
        if (DDEConnectToServer(static_cast<int>(std::clamp<qint64>(left, 0, interval))))
            return true;
        const qint64 rest = places_.connectTimeoutMs - elapsed.elapsed();
        if (rest <= 0)
            return false;
        // A refused connection can return at once, so this pause keeps the loop from spinning.
        // With 40 ms left and an interval of 100 it sleeps 40 ms, and one last attempt follows.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(rest, interval)));
    }
}

void DDE_Data::DDECallback()
{
    // The socket is freed by the next connect or disconnect: this runs
    // inside one of its own notifications.
    open_ = false;
}

bool DDE_Data::Poke(const std::string& item, const std::string& value)
{
    std::string data = item;
    data += '\0';
    data += value;
    return Transaction('P', data);
}

bool DDE_Data::Execute(const std::string& command)
{
    return Transaction('E', command);
}

bool DDE_Data::Transaction(char type, const std::string& data)
{
    // The size has to fit the frame's 32-bit length field.
    if (!open_ || !conversation_ || data.size() > std::numeric_limits<uint32_t>::max())
        return false;
    // The size goes low byte first and counts neither itself nor the type byte. Poking item "ab"
    // with value "7" makes 4 data bytes, so the frame is 4, 0, 0, 0, 'P', 'a', 'b', 0, '7'.
    QByteArray frame;
    frame.reserve(static_cast<qsizetype>(data.size()) + 5);
    const auto size = static_cast<uint32_t>(data.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(static_cast<char>((size >> shift) & 0xff));
    frame.append(type);
    frame.append(data.data(), static_cast<qsizetype>(data.size()));

    QLocalSocket* socket = conversation_.get();
    // One deadline covers sending and answering together; each wait below gets only the time that
    // remains.
    QDeadlineTimer deadline(std::max(0, places_.transactionTimeoutMs));
    // An answer left over from an earlier transaction that timed out is
    // not this one's.
    socket->readAll();
    if (socket->write(frame) != frame.size())
        return false;
    while (socket->bytesToWrite() > 0)
        if (!socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return false;
    while (socket->bytesAvailable() < 1)
        if (!socket->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    char answer = 0;
    // The arrival of a byte is the success; its value is not examined.
    return socket->getChar(&answer);
}

void UninitRivuletLink()
{
    // The destructor closes the conversation. A second call does nothing, since deleting a null
    // pointer has no effect.
    delete PartnerDdeLink;
    PartnerDdeLink = nullptr;
}
