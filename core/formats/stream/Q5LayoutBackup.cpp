// Automatic backup of a changed layout every few minutes.
#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/SaveCIF.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <new>

void TQ5Layout::AutoSaveMessage()
{
    const int interval = Engine ? Engine->AutoSaveInterval : 10;
    if (interval <= 0 || QGuiApplication::applicationState() != Qt::ApplicationActive ||
        QApplication::activeModalWidget())
        return;
    if (++AutoSaveCalls < interval)
        return;
    AutoSaveCalls = 0;
    if (!BackupPending)
        return;
    BackupPending = false;
    try {
        TSaveCIF writer(this, nullptr);
        if (!AutoSaveFile.empty() && AutoSaveFile != writer.FileName())
            std::remove(AutoSaveFile.c_str());
        AutoSaveFile = writer.FileName();
        if (!writer.Save()) {
            ShowQ6Error("An error occured while making an automatic backup of the active layout.", 0);
            return;
        }
        // No box interrupts the user for a backup: what it could not hold is
        // said in the layout window's message pane.
        if (!writer.Unwritten.Empty())
            ShowMemoMessage(writer.Unwritten.Report("CIF backup"));
    } catch (const std::bad_alloc&) {
        // The backup of before stays; the next interval tries again.
        BackupPending = true;
        TFormatHost host;
        TellWriteShortage(host);
    }
}

void TQ5Layout::ClearAutoSave()
{
    const std::string name = TSaveCIF::BackupFileName(this);
    if (!name.empty())
        std::remove(name.c_str());
    if (!AutoSaveFile.empty() && AutoSaveFile != name)
        std::remove(AutoSaveFile.c_str());
    AutoSaveFile.clear();
}
