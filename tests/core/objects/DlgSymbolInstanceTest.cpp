// The symbol instance dialog: its arithmetic, the aspect lock, the parameter
// grid and the data-set navigation.
#include "components/KtDialogs.h"
#include "core/document/DlgSymbolInstance.h"
#include "core/objects/DpParameter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Parameter records back to back, ended by a zero word.
struct Params {
    std::vector<uint64_t> w;
    Params(std::initializer_list<std::tuple<const char16_t*, double, double, double>> list)
    {
        // Each record takes 12 words, and the one extra word stays 0 as the terminator. Two
        // parameters give 25 words, with records at 0 and 12 and the end mark at 24.
        w.assign(12 * list.size() + 1, 0);
        size_t at = 0;
        for (const auto& [name, value, minimum, maximum] : list) {
            reinterpret_cast<TDpParameter*>(w.data() + at)->Assign(name, value, minimum, maximum);
            at += 12;
        }
    }
    // The pointer leads into w, so the Params object has to outlive every settings record that
    // borrows it.
    const TDpParameter* First() const { return reinterpret_cast<const TDpParameter*>(w.data()); }
};

// Installs itself as the receiver of message boxes for its own lifetime and puts the previous one
// back at the end. Nested sinks must therefore be destroyed in reverse order of creation, as they
// are for locals.
struct Errors : TKtBoxSink {
    std::vector<std::u16string> texts;
    TKtBoxSink* previous;
    Errors() { previous = SetBoxSink(this); }
    ~Errors() override { SetBoxSink(previous); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        // Handing back the current answer unchanged lets the caller go on without a user.
        return current;
    }
};

} // namespace

TEST(InstanceDialog, Arithmetic)
{
    EXPECT_TRUE(ScalesLocked(2, 2));
    EXPECT_FALSE(ScalesLocked(2, 3));
    EXPECT_EQ(PreviousDataSet(0, 3), 2);
    EXPECT_EQ(PreviousDataSet(2, 3), 1);
    EXPECT_EQ(PreviousDataSet(0, 0), 0);
    EXPECT_EQ(NextDataSet(2, 3), 0);
    EXPECT_EQ(NextDataSet(0, 3), 1);
    EXPECT_EQ(NextDataSet(0, 1), 0);

    // Scaling comes first, then the turn, then the shift. (1,0) becomes (2,0), (0,2) and finally
    // (10,22), while (0,1) becomes (0,3), (-3,0) and finally (7,20).
    const TVorMatrix m = InstancePlacement(2, 3, 90, 10, 20);
    double xy[4] = {1, 0, 0, 1};
    m.Transform(xy, 2);
    EXPECT_NEAR(xy[0], 10, 1e-12);
    EXPECT_NEAR(xy[1], 22, 1e-12);
    EXPECT_NEAR(xy[2], 7, 1e-12);
    EXPECT_NEAR(xy[3], 20, 1e-12);
    SymbolInstanceSettings s;
    SettingsFromPlacement(m, &s);
    EXPECT_NEAR(s.ScaleX, 2, 1e-12);
    EXPECT_NEAR(s.ScaleY, 3, 1e-12);
    // The angle goes into InstancePlacement in degrees but is read back in radians.
    EXPECT_NEAR(s.Angle, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(s.X, 10);
    EXPECT_EQ(s.Y, 20);
}

TEST(InstanceDialog, ScalesOpenLockedOnlyWhenEqual)
{
    SymbolInstanceSettings s;
    s.ScaleX = s.ScaleY = 2;
    // DlgInit expects radians here and shows degrees. After OK the same field holds degrees, so
    // the 45 typed below comes back as 45. Scales are shown in percent and positions divided by
    // 1000.
    s.Angle = std::numbers::pi / 2;
    s.X = 1500;
    TDlgSymbolInstance d(nullptr);
    d.DlgInit(&s);
    EXPECT_TRUE(d.CheckLockAspect->isChecked());
    EXPECT_FALSE(d.EditYscale->isEnabled());
    EXPECT_EQ(d.EditXscale->text(), "200");
    EXPECT_EQ(d.EditAngle->text(), "90");
    EXPECT_EQ(d.EditX->text(), "1.5");
    // No parameters: the properties page alone.
    EXPECT_FALSE(d.ParametersShown());
    EXPECT_EQ(d.Pages->currentIndex(), 0);
    // While locked, the y scale follows the x scale.
    d.EditXscale->setText("150");
    EXPECT_EQ(d.EditYscale->text(), "150");

    d.EditAngle->setText("45");
    d.OkButtonClick();
    EXPECT_EQ(d.result(), mrOk);
    EXPECT_EQ(s.Angle, 45);
    EXPECT_EQ(s.ScaleX, 1.5);
    EXPECT_EQ(s.ScaleY, 1.5);
    EXPECT_EQ(s.X, 1500);

    SymbolInstanceSettings u;
    u.ScaleX = 2;
    u.ScaleY = 3;
    TDlgSymbolInstance e(nullptr);
    e.DlgInit(&u);
    EXPECT_FALSE(e.CheckLockAspect->isChecked());
    EXPECT_TRUE(e.EditYscale->isEnabled());
    // Turning the lock on copies the x scale to y, so the 300 shown for y gives way to 200.
    e.CheckLockAspect->click();
    EXPECT_EQ(e.EditYscale->text(), "200");
    EXPECT_FALSE(e.EditYscale->isEnabled());
}

TEST(InstanceDialog, ParameterGridShowsTheInstanceValues)
{
    Errors errors;
    const Params defaults{{u"w", 1, 0, 10}, {u"h", 2, 0, 10}};
    // Instance values are matched to the defaults by name, not by place: "h" is third here but
    // fills the second parameter row. "zz" has no default, so it is reported and gets no row.
    const Params instance{{u"w", 5, 0, 10}, {u"zz", 1, 0, 10}, {u"h", 2, 0, 10}};
    SymbolInstanceSettings s;
    s.Defaults = defaults.First();
    s.DefaultCount = 2;
    s.InstanceParams = instance.First();
    s.InstanceParamCount = 3;
    s.DataSetCount = 1;
    TDlgSymbolInstance d(nullptr);
    d.DlgInit(&s);
    ASSERT_EQ(errors.texts, std::vector<std::u16string>{u"Parameter \"zz\" not found."});
    EXPECT_TRUE(d.ParametersShown());
    EXPECT_EQ(d.Pages->currentIndex(), 1);
    // Row 0 is the heading, so two defaults make three rows and parameter n sits in row n.
    ASSERT_EQ(d.AdvGrid->rowCount(), 3);
    EXPECT_EQ(d.AdvGrid->item(1, 0)->text(), "w");
    EXPECT_EQ(d.AdvGrid->item(1, 1)->text(), "5");
    EXPECT_EQ(d.AdvGrid->item(2, 1)->text(), "2");
    EXPECT_TRUE(d.ValueDiffers(1));
    EXPECT_TRUE(d.AdvGrid->item(1, 1)->font().bold());
    EXPECT_FALSE(d.ValueDiffers(2));

    // Out of bounds keeps the dialog open; the bounds themselves are fine.
    d.AdvGrid->item(1, 1)->setText("10.5");
    d.OkButtonClick();
    EXPECT_EQ(errors.texts.back(), u"Parameter 'w' out of bounds");
    EXPECT_NE(d.result(), mrOk);
    d.AdvGrid->item(1, 1)->setText("10");
    d.AdvGrid->item(2, 1)->setText("0");
    d.OkButtonClick();
    EXPECT_EQ(d.result(), mrOk);

    d.ButtonDefaultClick();
    EXPECT_EQ(d.AdvGrid->item(1, 1)->text(), "1");
    EXPECT_FALSE(d.ValueDiffers(1));
}

TEST(InstanceDialog, DataSetNavigationWraps)
{
    const Params sets[3] = {{{u"w", 1, 0, 10}}, {{u"w", 4, 0, 10}}, {{u"w", 7, 0, 10}}};
    SymbolInstanceSettings s;
    s.Defaults = sets[0].First();
    s.DefaultCount = 1;
    s.DataSetCount = 3;
    TDlgSymbolInstance d(nullptr);
    std::vector<int> asked;
    // The dialog asks for a set by number and the callback answers by filling the dialog's own
    // settings record. A number outside 0 to 2 falls back to set 0.
    d.OnSymbolParams = [&](TDlgSymbolInstance* sender, const std::u16string&, int set) {
        asked.push_back(set);
        SymbolInstanceSettings* r = sender->Settings();
        r->DataSetIndex = set >= 0 && set < 3 ? set : 0;
        r->Defaults = sets[r->DataSetIndex].First();
        r->DefaultCount = 1;
        r->DataSetCount = 3;
    };
    d.DlgInit(&s);
    EXPECT_EQ(d.LabelDS->text(), "0");

    d.BtnPrevClick();
    EXPECT_EQ(d.LabelDS->text(), "2");
    // The last request was for set 0, which makes the callback write index 0, yet the record must
    // end with the chosen index 2.
    EXPECT_EQ(s.DataSetIndex, 2);
    EXPECT_EQ(d.AdvGrid->item(1, 1)->text(), "7");
    // The record describes the defaults again.
    EXPECT_EQ(s.Defaults, sets[0].First());
    // One step back makes two requests, set 2 for its values and then set 0 for the defaults.
    // DlgInit made none, or the list would be longer.
    EXPECT_EQ(asked, (std::vector<int>{2, 0}));

    d.BtnNextClick();
    EXPECT_EQ(d.LabelDS->text(), "0");
    EXPECT_EQ(s.DataSetIndex, 0);
    d.BtnNextClick();
    EXPECT_EQ(d.LabelDS->text(), "1");
    EXPECT_EQ(d.AdvGrid->item(1, 1)->text(), "4");
}
