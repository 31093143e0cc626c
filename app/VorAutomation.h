// The editor's automation service on the D-Bus session bus: other programs
// drive the running editor through "/Application" (interface
// org.tarnex.Vorant6.IApp: the main window's commands, the view and snap
// settings as write-only properties, and commands with parameters),
// "/Layouts" (ILayouts) and "/Layouts/N" (ILayout, N the window number).
//
// Every call runs on the main thread like a user's command. A call that
// fails, is refused, finds no layout window to work on or finds the editor
// busy answers with the error org.tarnex.Vorant6.Error and its text. One
// whose command finds nothing to act on (nothing selected, nothing to undo)
// does nothing and succeeds, as the command does from the menu. No call
// waits on a box or a dialog: every box is answered as a hidden run
// answers it (a question that could lose data takes its safe answer),
// every dialog as its default button answers it (one that would run code,
// or that asks for a file or a printer, is cancelled), and a method's
// reply carries the texts of the boxes in its one out argument, "Messages"
// (an error reply, in its text after the error). FileExit asks the
// questions of the closing within the call; the editor ends after the
// reply.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>

class TVorantForm;

class TVorAutomation {
public:
    static constexpr const char* ServiceName = "org.tarnex.Vorant6";
    static constexpr const char* ErrorName = "org.tarnex.Vorant6.Error";
    static constexpr const char* AppInterface = "org.tarnex.Vorant6.IApp";
    static constexpr const char* LayoutsInterface = "org.tarnex.Vorant6.ILayouts";
    static constexpr const char* LayoutInterface = "org.tarnex.Vorant6.ILayout";
    static constexpr const char* AppPath = "/Application";
    static constexpr const char* LayoutsPath = "/Layouts";

    TVorAutomation(TVorantForm* form, const QDBusConnection& connection);
    ~TVorAutomation();
    TVorAutomation(const TVorAutomation&) = delete;
    TVorAutomation& operator=(const TVorAutomation&) = delete;

    // Registers the objects and asks for the service name, which stays with
    // an editor that has it already. False when the bus is not there or
    // refuses the objects.
    bool Start();
    bool OwnsName() const { return ownsName_; }

    // Runs a member of IApp by name (a method, or the value of a write-only
    // property) as a call from the bus does; the arguments may be given as
    // D-Bus variants or plain values. Empty on success, else the error text;
    // `messages` gets the texts of the boxes the call showed.
    QString Call(const QString& member, const QVariantList& arguments, QStringList* messages = nullptr);

    // The members of IApp in their order.
    static QStringList AppMembers();
    // The main window's action a member runs; empty for the others.
    static std::string ActionOf(const QString& member);

    // Writes one layer of the active layout as a bitmap: by name, or by id
    // when the name is empty. The main window's export unless replaced.
    std::function<void(const std::string& name, int layerId, const std::string& fileName, double xmin,
                       double ymin, double xmax, double ymax, double pixelSize, bool invert)>
        ExportBitmap;

    class TImpl;

private:
    std::unique_ptr<TImpl> impl_;
    QDBusConnection connection_;
    bool ownsName_ = false;
};
