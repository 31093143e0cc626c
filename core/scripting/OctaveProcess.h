// The octave-cli process that runs MATLAB scripts for the editor.
//
// Commands go to Octave's standard input; each is wrapped so that an error
// never reaches Octave's top level, and is followed by a line that prints a
// marker unique to the command, up to which the output (standard error
// merged) is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class TOctaveProcess {
public:
    // Start-up and the preparing commands: Octave takes a few seconds to
    // start on a loaded machine.
    static constexpr int kReplyTimeoutMs = 60000;
    // After an interrupt, Octave gets this long to answer before it is ended.
    static constexpr int kInterruptWaitMs = 3000;

    TOctaveProcess() = default;
    ~TOctaveProcess();
    TOctaveProcess(const TOctaveProcess&) = delete;
    TOctaveProcess& operator=(const TOctaveProcess&) = delete;

    // Starts octave-cli, found on the PATH, with empty prompts; false when
    // it cannot be started or does not answer.
    bool Start();
    // The process exists and has not ended.
    bool Running();
    pid_t Pid() const { return pid_; }

    // Runs the commands (each wrapped on its own) and reads the output up
    // to the end marker; false when the process ended or did not answer in
    // time (it is then ended).
    bool Execute(const std::vector<std::string>& commands, std::string* output = nullptr,
                 int timeoutMs = kReplyTimeoutMs);
    bool Execute(const std::string& command, std::string* output = nullptr, int timeoutMs = kReplyTimeoutMs);

    // The two halves of Execute for a run that waits elsewhere: Send writes,
    // ReadReply (any thread) reads up to the marker; a negative time-out
    // waits until the marker comes or the process ends.
    bool Send(const std::vector<std::string>& commands);
    bool ReadReply(std::string* output, int timeoutMs);

    // Interrupts the running command (SIGINT).
    void Interrupt();
    // Ends the process: its input is closed, and it is killed when it has
    // not ended within kInterruptWaitMs.
    void End();
    // Kills the process at once; a thread in ReadReply then returns.
    void Kill();

    // Text inside single quotes of an Octave command: quotes doubled.
    static std::string Quoted(const std::string& text);
    // A variable name Octave accepts.
    static bool IsIdentifier(const std::string& name);
    // A number that reads back as the same double, whatever the locale.
    static std::string Number(double value);

private:
    void CloseDescriptors();

    pid_t pid_ = 0;
    int fd_ = -1;               // Octave's standard input and output
    std::atomic<bool> reaped_{false};
    uint64_t counter_ = 0;
    std::string marker_;
    std::string pending_;       // read past the last marker
};
