// A shared block and an octave-cli run with the MATLAB commands on its path,
// for the tests of the commands. Octave starts slowly: each test runs one
// Octave for a whole group of calls, each printing one line.
#pragma once

#include "common/TestSupport.h"
#include "core/scripting/protocol/ObjectBuffer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace mltest {

inline bool HaveOctave() { return !QStandardPaths::findExecutable(QStringLiteral("octave-cli")).isEmpty(); }

class SharedBlock {
public:
    explicit SharedBlock(size_t bytes) : bytes_(bytes)
    {
        name_ = "/VorantDataTest-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter());
        fd_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(bytes)) == 0) {
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            words_ = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
        }
    }
    ~SharedBlock()
    {
        if (words_)
            ::munmap(words_, bytes_);
        if (fd_ >= 0) {
            ::close(fd_);
            ::shm_unlink(name_.c_str());
        }
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    uint32_t* Words() const { return words_; }
    const std::string& Name() const { return name_; }
    void Fill(uint32_t value)
    {
        for (size_t i = 0; i < bytes_ / 4; ++i)
            words_[i] = value;
    }

private:
    static int& Counter()
    {
        static int c = 0;
        return c;
    }
    std::string name_;
    size_t bytes_ = 0;
    int fd_ = -1;
    uint32_t* words_ = nullptr;
};

// Runs `script` after the commands' folder was put on the path and the
// block named in the environment; the output lines.
inline std::vector<std::string> RunOctave(const std::string& script, const std::string& blockName)
{
    QProcess octave;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(objbuf::kBlockEnvironment), QString::fromStdString(blockName));
    octave.setProcessEnvironment(env);
    octave.setProcessChannelMode(QProcess::MergedChannels);
    const std::string all =
        "addpath('" + (vortest::BinDir() / "matlab").string() + "');\n" + script + "\n";
    octave.start(QStandardPaths::findExecutable(QStringLiteral("octave-cli")),
                 {"--quiet", "--norc", "--no-history", "--no-window-system", "--eval", QString::fromStdString(all)});
    octave.waitForFinished(vortest::kPeerWaitMs);
    std::vector<std::string> lines;
    std::istringstream in(octave.readAll().toStdString());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One call whose outcome is printed as "ok" or "E:" and the error text.
inline std::string Try(const std::string& call)
{
    return "try, " + call + "; disp('ok'); catch e, disp(['E:' strtrim(e.message)]); end\n";
}

} // namespace mltest
