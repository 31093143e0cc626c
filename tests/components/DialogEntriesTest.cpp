#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingSink : public TKtBoxSink {
public:
    std::vector<TKtBoxRequest> shown;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        shown.push_back(request);
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
};

} // namespace

TEST(DialogEntries, DialogNotBuiltYetSaysSoAndCancels)
{
    RecordingSink sink;
    TKtBoxSink* old = SetBoxSink(&sink);
    STL_Settings r;
    r.Unit = 5;
    EXPECT_FALSE(DoStlOptionsDlg(&r));
    EXPECT_EQ(r.Unit, 5);
    PostscriptSettings p;
    EXPECT_FALSE(DoPostscriptDlg(&p));
    SetBoxSink(old);
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[0].type, mtError);
    EXPECT_EQ(sink.shown[0].text, u"The dialog \"STL export options...\" is not available yet.");
    EXPECT_EQ(sink.shown[1].text, u"The dialog \"Postscript options...\" is not available yet.");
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
