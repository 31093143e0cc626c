#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DialogEntries, ExchangeFormatDialogsAreBuilt)
{
    for (const char* entry : {"DoDxfOptionsDlg", "DoEmkOptionsDlg", "DoPostscriptDlg", "DoGerberDlg", "DoTapDlg",
                              "DoStlOptionsDlg", "ShowBmpExportDlg"})
        EXPECT_TRUE(DialogAvailable(entry)) << entry;
    EXPECT_FALSE(DialogAvailable("DoNoSuchDlg"));
}

TEST(DialogEntries, HookReplacesTheDialogs)
{
    std::vector<std::string> calls;
    TKtDialogHook old = SetDialogHook([&](const char* entry, void* settings) {
        calls.push_back(entry);
        if (std::string(entry) == "DoCircleDlg") {
            static_cast<CircleSettings*>(settings)->Radius = 250;
            return true;
        }
        return false;
    });
    EXPECT_FALSE(old);
    CircleSettings c;
    EXPECT_TRUE(DoCircleDlg(&c));
    EXPECT_EQ(c.Radius, 250);
    GridSettings g;
    EXPECT_FALSE(DoGridSetupDlg(&g));
    WireAndRingSettings w;
    EXPECT_FALSE(DoWireSettingsDlg(&w));
    SetDialogHook(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"DoCircleDlg", "DoGridSetupDlg", "DoWireSettingsDlg"}));
}

TEST(DialogEntries, RecordLayouts)
{
    // The eight apply flags lie in eight consecutive bytes.
    WireAndRingSettings w;
    EXPECT_EQ(reinterpret_cast<char*>(&w.SelectionOnly) - reinterpret_cast<char*>(&w.ApplyWireWidth), 7);
    TextSettings t;
    EXPECT_EQ(sizeof t.FaceName / sizeof t.FaceName[0], 32u);
    PreferencesSettings p;
    EXPECT_EQ(sizeof p.BackupFolder / sizeof p.BackupFolder[0], 261u);
}
