/*
 * Checks how the about box combines its built-in texts, a version block and the modification time
 * of a program file, here a one-byte file made in a temporary folder. The last test opens the box
 * through its entry, with a hook that reads the labels and presses OK in place of a user.
 */
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtDlgAbout.h"

#include "common/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A program file whose time lies in the given month.
QString ProgramFileOf(const vortest::TempDir& dir, int year, int month)
{
    const QString path = QString::fromStdString((dir / "Vorant6").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Written out first, or closing would stamp the file anew.
    file.flush();
    // The 14th at noon stays in the same month whatever the time zone.
    EXPECT_TRUE(file.setFileTime(QDateTime(QDate(year, month, 14), QTime(12, 0)), QFileDevice::FileModificationTime));
    file.close();
    return path;
}

TEST(DlgAbout, EmptyVersionBlockKeepsTheBoxTexts)
{
    vortest::TempDir dir;
    TKtDlgAbout dialog(nullptr);
    dialog.LoadVersionInfo(ProgramFileOf(dir, 2025, 3), {});
    EXPECT_EQ(dialog.windowTitle(), "About...");
    EXPECT_EQ(dialog.HelpContext(), 10);
    EXPECT_EQ(dialog.Label1->text(), "Vorant 6.1 Layout Editor");
    EXPECT_EQ(dialog.Label2->text(), "March 2025, Version 6.0");
    EXPECT_EQ(dialog.Comments->text(), "Created by:");
    EXPECT_FALSE(dialog.Copyright->text().isEmpty());
    EXPECT_TRUE(dialog.CancelButton->isHidden());
    EXPECT_TRUE(dialog.HelpButton->isHidden());
    EXPECT_FALSE(dialog.OkButton->isHidden());
}

TEST(DlgAbout, VersionBlockReplacesWhatItHasAndUnreadableTimeShowsDashes)
{
    vortest::TempDir dir;
    TKtDlgAbout dialog(nullptr);
    TKtVersionBlock block;
    block.FileVersion = "6.1.4";
    block.ProductName = "Vorant Test Build";
    dialog.LoadVersionInfo(QString::fromStdString((dir / "missing").string()), block);
    EXPECT_EQ(dialog.Label1->text(), "Vorant Test Build");
    EXPECT_EQ(dialog.Label2->text(), "---, Version 6.1.4");
    const QString copyright = dialog.Copyright->text();
    block = {};
    block.LegalCopyright = "(c) test";
    dialog.LoadVersionInfo(ProgramFileOf(dir, 2024, 12), block);
    EXPECT_EQ(dialog.Label2->text(), "December 2024, Version 6.1.4");
    EXPECT_EQ(dialog.Copyright->text(), "(c) test");
    EXPECT_NE(copyright, "(c) test");
}

TEST(DlgAbout, EntryShowsTheBoxAndOkCloses)
{
    EXPECT_TRUE(DialogAvailable("ShowVorantAbout"));
    std::string seen;
    SetDialogHook([&](const char* entry, void* dialog) {
        seen = entry;
        // The pointer is taken as a QDialog first and then cast down, which applies any base class
        // offset that a cast straight from void would miss.
        auto* about = static_cast<TKtDlgAbout*>(static_cast<QDialog*>(dialog));
        EXPECT_EQ(about->Label1->text(), "Vorant 6.1 Layout Editor");
        EXPECT_TRUE(about->Label2->text().endsWith(", Version 6.0"));
        about->OkButton->click();
        EXPECT_EQ(about->result(), mrOk);
        return true;
    });
    ShowVorantAbout();
    // The hook holds `seen` by reference and would otherwise stay in place for later tests.
    SetDialogHook({});
    EXPECT_EQ(seen, "ShowVorantAbout");
}

} // namespace
