// The program VorLua: serves one editor connection after another, each on a
// fresh connection thread, until the editor that started it is gone (or,
// run stand-alone, until its window is closed).
#pragma once

#include <QLabel>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "hosts/lua/HostFrame.h"

// Serves one connection: waits for the editor, reads the three requests
// and runs the script.
class TLuaThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};

// The window shown when the program runs without an editor.
class TLuaForm : public QWidget {
    Q_OBJECT
public:
    TLuaForm();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label5;
    QLabel* Label3;
    QLabel* Label4;
};

// Starts the connections one after the other and watches the editor.
class TLuaHost : public QObject {
    Q_OBJECT
public:
    // parentWindow: the editor's process id, 0 to run stand-alone with form.
    TLuaHost(int64_t parentWindow, TLuaForm* form);
    ~TLuaHost() override;

private:
    void StartConnection();
    void Timer1Timer();
    bool ParentAlive() const;

    int64_t ParentWindow;
    TLuaForm* Form;
    QTimer Timer1;
    TParentWatch Parent;
};

// Ends the process at once, also in the middle of a script; the listening
// socket is removed first.
[[noreturn]] void EndLuaHost(int status = 0);

// Ends a run stuck in a library call past its time-out: the programs the
// script started go with the host, and the editor sees the connection close
// and starts a new host for its next script.
[[noreturn]] void EndStuckRun();
// The same for a host started by hand: the program starts afresh in this
// process (same id, its window back), ready for the next script.
[[noreturn]] void RestartStuckHost();
