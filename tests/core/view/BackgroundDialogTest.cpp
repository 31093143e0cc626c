// The background edited through its dialog.
#include "components/DlgBackground.h"
#include "components/KtDialogEntries.h"
#include "core/view/Q5Background.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

// Runs one background through its dialog three times: with a hook that answers false, with the
// same hook answering true, and with the real dialog cancelled. The hook changes the same fields
// both times, so its answer alone decides whether the object takes them over; its checks on entry
// also show in the second run that the first left nothing behind.
TEST(BackgroundDialog, OkAppliesTheFieldsAndCancelChangesNothing)
{
    TQ5Background b;
    b.MinMaxStyle = 4;
    std::string entry;
    bool answer = false;
    SetDialogHook([&](const char* name, void* record) {
        entry = name;
        auto* d = static_cast<TDlgBackground*>(record);
        EXPECT_EQ(d->BoundsLineStyle, 4);
        EXPECT_EQ(d->MaskSizeIndex, 3);
        EXPECT_EQ(d->WaferSizeIndex, 3);
        d->MaskSizeIndex = 5;
        d->WaferColor = 0x123456;
        d->WarnMask = false;
        d->BoundsLineStyle = 1;
        d->Transparency = 30;
        return answer;
    });
    EXPECT_TRUE(DialogAvailable("ShowBackgroundDialog"));
    EXPECT_FALSE(b.ShowBackgroundDialog());
    EXPECT_EQ(entry, "ShowBackgroundDialog");
    EXPECT_EQ(b.Size, 3);
    EXPECT_EQ(b.WaferColor, 0xC0C0C0);

    answer = true;
    EXPECT_TRUE(b.ShowBackgroundDialog());
    // An empty hook lets the real dialog open in the last part.
    SetDialogHook({});
    EXPECT_EQ(b.Size, 5);
    EXPECT_EQ(b.WaferColor, 0x123456);
    EXPECT_FALSE(b.ShowWarning);
    EXPECT_EQ(b.MinMaxStyle, 1);
    EXPECT_EQ(b.ParentTransparency, 30);

    // The real dialog, cancelled.
    QTimer::singleShot(50, [] {
        // Runs inside the dialog's own event loop, since the call that opens it blocks until it is
        // closed.
        if (auto* d = qobject_cast<TDlgBackground*>(QApplication::activeModalWidget()))
            d->CancelButton->click();
    });
    EXPECT_FALSE(b.ShowBackgroundDialog());
    EXPECT_EQ(b.Size, 5);
}
