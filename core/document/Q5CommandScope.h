// A command runs. The drawing threads read records without locks, so once a
// command starts changing records no view starts a frame until the
// outermost command ends: not from a repaint inside a progress call, not
// from the event loop of a dialog the command shows, not from a queued
// request. A view that wanted a frame meanwhile, or whose frame the change
// stopped, draws once the outermost command ends. Before its change starts
// (a dialog that asks what to do, a Cancel that changes nothing) a command
// holds nothing: frames start, run and finish as without it.
//
// Main thread only: the commands, the views and their paint scheduling
// live there.
#pragma once

#include <functional>

class QObject;

class TQ5CommandScope {
public:
    TQ5CommandScope();
    ~TQ5CommandScope();
    TQ5CommandScope(const TQ5CommandScope&) = delete;
    TQ5CommandScope& operator=(const TQ5CommandScope&) = delete;

    // A command runs.
    static bool Active();
    // A command runs and has started changing records: no frame starts.
    static bool Holding();
    // Runs `draw` when the outermost command ends, unless `owner` is gone by
    // then; one entry per owner, the first one given stands. Runs it at once
    // when no command runs.
    static void AfterCommand(QObject* owner, std::function<void()> draw);
    // The records of a symbol are about to change (called where they change,
    // after the layout's drawing threads were stopped). Outside any command
    // it holds nothing: such a change does not return to the event loop
    // before it is done.
    static void ChangeStarts();
};
