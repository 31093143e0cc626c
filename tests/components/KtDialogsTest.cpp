#include "components/KtDialogs.h"

#include <gtest/gtest.h>

// With no main window, nothing is shown and the defaults answer.
TEST(KtDialogs, HiddenMainWindowAnswersDefaults)
{
    EXPECT_EQ(ShowQ6Message(u"Save changes?", mtYesNo), mrYes);
    EXPECT_EQ(ShowQ6Message(u"Save changes?", mtYesNoCancel), mrYes);
    EXPECT_EQ(ShowQ6Message(u"Go on?", mtOkCancel), mrOk);
    EXPECT_EQ(ShowQ6Message(std::string("Go on?"), mtOkCancel), mrOk);
    EXPECT_EQ(ShowQ6Message(std::string("Bad"), mtError), mrOk);
}
