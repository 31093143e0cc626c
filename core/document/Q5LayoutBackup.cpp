// Automatic backup of a changed layout every few minutes.
#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/formats/stream/SaveCIF.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>

// Counts its calls while the application is active and no modal dialog is open, and on every
// interval-th one saves a backup if BackupPending is set; ClearAutoSave removes that symbol file
// by name.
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
    // Cleared before saving, so a failed backup is reported once, not on every later round.
    BackupPending = false;
    TSaveCIF writer(this, nullptr);
    if (!writer.Save())
        ShowQ6Error("An error occured while making an automatic backup of the active layout.", 0);
}

void TQ5Layout::ClearAutoSave()
{
    const std::string name = TSaveCIF::BackupFileName(this);
    if (!name.empty())
        std::remove(name.c_str());
}
