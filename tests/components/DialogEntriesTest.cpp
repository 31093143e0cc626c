/*
 * Puts a hook in place of the dialogs and checks that the entries hand it their names, return its
 * answer and keep what it wrote to the settings.
 */
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // The hook holds `calls` by reference, so it must go before the test returns.
    SetDialogHook(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"DoCircleDlg", "DoGridSetupDlg", "DoWireSettingsDlg"}));
    // An entry that is not built is not offered.
    EXPECT_FALSE(DialogAvailable("DoNoSuchDlg"));
}
