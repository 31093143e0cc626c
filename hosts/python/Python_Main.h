// The program VorPython: serves one editor connection, runs its script in a
// fresh interpreter and ends.
#pragma once

#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "hosts/lua/HostFrame.h"

// Serves the connection: waits for the editor, reads the three requests and
// runs the script on this thread.
class TPythonThread : public QThread {
    Q_OBJECT
signals:
    // Sent on the main thread.
    void StatusChanged(const QString& text);

protected:
    void run() override;
};

// The window shown when the program runs without an editor.
class TPythonForm : public QWidget {
    Q_OBJECT
public:
    TPythonForm();
    void ShowStatus(const QString& text) { Label2->setText(text); }
    // The longer story behind the status line: the library in use, or the
    // ones that were tried.
    void SetStatusDetail(const QString& text) { Label2->setToolTip(text); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
};

// Loads Python, starts the connection, watches the time-out and the editor.
class TPythonHost : public QObject {
    Q_OBJECT
public:
    // parentWindow: the editor's process id, 0 to run stand-alone with form.
    TPythonHost(int64_t parentWindow, TPythonForm* form);
    ~TPythonHost() override;

private:
    void StartConnection();
    void Timer1Timer();
    void ShowStatus(const QString& text);

    int64_t ParentWindow;
    TPythonForm* Form;
    TParentWatch Parent;
    TPythonThread* ConnectionThread = nullptr;
    QTimer Timer1;
};

// Ends the program. A script still running is interrupted and given up to
// three seconds; a run that does not end by then is left to the ending
// process, whose interpreter is never finalized.
void EndPythonHost(int status = 0);
