// An interpreter program serves one connection after another, each on a
// fresh thread, and every connection thread writes what the one before it
// wrote (the connection's descriptor for the message writers, the run's
// time-out). Started by PlantedRaceTest under the thread checker:
//   connection_race queued|posted
// queued: the main thread learns of a thread's end by queued connections of
// its finished signal, which Qt posts from the thread out of the checker's
// sight; nothing orders one thread's writes before the next thread's, and
// that must be reported. posted: the hosts' RunConnectionThread, whose
// ending thread posts the next start itself; nothing may be reported.
#include "hosts/lua/HostApplication.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kConnections = 8;

// As the message writers' descriptor: each connection sets it.
int g_connection = -1;

void ServeConnection(int n)
{
    g_connection = n;
}

class TConnectionThread : public QThread {
public:
    explicit TConnectionThread(int n) : n_(n) {}

protected:
    void run() override { ServeConnection(n_); }

private:
    int n_;
};

class THost : public QObject {
public:
    explicit THost(bool posted) : posted_(posted) {}

    void StartConnection()
    {
        if (started_ == kConnections) {
            done_ = true;
            return;
        }
        const int n = started_++;
        if (posted_) {
            RunConnectionThread(this, [n] { return new TConnectionThread(n); }, [this] { StartConnection(); });
            return;
        }
        auto* thread = new TConnectionThread(n);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        connect(thread, &QThread::finished, this, &THost::StartConnection, Qt::QueuedConnection);
        thread->start();
    }
    bool Done() const { return done_; }

private:
    bool posted_;
    int started_ = 0;
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string mode = argv[1];
    if (mode != "queued" && mode != "posted")
        return 2;
    QCoreApplication app(argc, argv);
    THost host(mode == "posted");
    host.StartConnection();
    // The posted calls are served without the event loop: an idle loop
    // waking to a post would order the threads' ends for the checker now
    // and then, by chance of timing, and the queued run would pass unseen.
    while (!host.Done()) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    std::printf("%d\n", g_connection);
    return 0;
}
