// EMK flash lists opened through the layout: each command's effect on the
// flashes, the unit, and numbers out of range.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpRect.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers the EMK options dialog: OK with the unit, or Cancel.
class EmkAnswer {
public:
    EmkAnswer(bool ok, double unit) : ok_(ok), unit_(unit)
    {
        old_ = SetDialogHook([this](const char* entry, void* settings) {
            if (std::string(entry) != "DoEmkOptionsDlg")
                return false;
            ++calls;
            auto* s = static_cast<EMK_Settings*>(settings);
            seen = *s;
            s->Unit = unit_;
            return ok_;
        });
    }
    ~EmkAnswer() { SetDialogHook(old_); }
    EmkAnswer(const EmkAnswer&) = delete;
    EmkAnswer& operator=(const EmkAnswer&) = delete;

    int calls = 0;
    EMK_Settings seen;

private:
    bool ok_;
    double unit_;
    TKtDialogHook old_;
};

// A flash as read back: 'R' rectangle (xmin, ymin, xmax, ymax) or 'B' box
// (centre x, centre y, length, width, angle).
struct Flash {
    char kind;
    std::vector<double> v;
    bool operator==(const Flash&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Flash& f)
{
    os << f.kind;
    for (double d : f.v)
        os << " " << d;
    return os;
}

std::vector<Flash> Flashes(TQ5Layout& layout)
{
    std::vector<Flash> out;
    TQ5Symbol* main = layout.FindSymbol(-1);
    for (const TVorObject* o = main ? main->GetObjectList() : nullptr; o && o->Length(); o = o->NextObject()) {
        EXPECT_EQ(o->GetLayer(), 0);
        if (o->Kind() == okRect) {
            Flash f{'R', std::vector<double>(4)};
            static_cast<const TDpRect*>(o)->GetData(f.v.data());
            out.push_back(f);
        } else if (o->Kind() == okBox) {
            Flash f{'B', std::vector<double>(5)};
            static_cast<const TDpBox*>(o)->GetData(f.v.data());
            out.push_back(f);
        } else {
            ADD_FAILURE() << "kind " << o->Kind();
        }
    }
    return out;
}

class Emk : public testing::Test {
protected:
    bool Open(const std::string& text, double unit, bool ok = true)
    {
        const auto file = dir_ / "flashes.emk";
        vortest::WriteFile(file, text);
        EmkAnswer answer(ok, unit);
        const bool read = layout_.LoadFile(file.string(), 0);
        EXPECT_EQ(answer.calls, 1);
        return read;
    }

    TQ5Layout layout_;
    vortest::TempDir dir_;
    vortest::BoxTexts boxes_;
};

} // namespace

TEST_F(Emk, CommandsMakeTheirFlashes)
{
    const struct Case {
        const char* text;
        double unit;
        std::vector<Flash> flashes;
    } cases[] = {
        {"W1000V500X0Y0S", 100, {{'R', {-50000, -25000, 50000, 25000}}}},
        // The angle is modal, in tenths of a degree.
        {"W1000V500X0Y0SU450SU0S",
         100,
         {{'R', {-50000, -25000, 50000, 25000}}, {'B', {0, 0, 100000, 50000, 45}}, {'R', {-50000, -25000, 50000, 25000}}}},
        {"W10V10U-900X20S", 100, {{'B', {2000, 0, 1000, 1000, -90}}}},
        {"W10V10X-15S", 100, {{'R', {-2000, -500, -1000, 500}}}},
        // '!' and line breaks inside a number are skipped.
        {"W10V10X1!5S", 100, {{'R', {1000, -500, 2000, 500}}}},
        {"W10V10X1\r\n5S", 100, {{'R', {1000, -500, 2000, 500}}}},
        // Quoted text is skipped, also to the end of the file.
        {"W10V10\"W1\"S\"S", 100, {{'R', {-500, -500, 500, 500}}}},
        // Lower-case letters are no commands, their digits no numbers.
        {"W10V10x100S", 100, {{'R', {-500, -500, 500, 500}}}},
        // A space ends the number at once: x = 0.
        {"W10V10X5X 100S", 100, {{'R', {-500, -500, 500, 500}}}},
        // One command runs into the next.
        {"W2V2X100Y200S", 100, {{'R', {9900, 19900, 10100, 20100}}}},
        {"W10V10X1S", 0, {{'R', {-400, -500, 600, 500}}}},
        // The halves are cut to whole nanometres.
        {"W101V2S", 1, {{'R', {-50, -1, 50, 1}}}},
        {"W101V3X-7S", 1, {{'R', {-57, -1, 43, 1}}}},
        // Scaled values round half away from zero.
        {"W3V5X-5S", 0.5, {{'R', {-4, -1, -2, 1}}}},
        // Flashes of no size are flashes too.
        {"SZ", 100, {{'R', {0, 0, 0, 0}}}},
        {"W10V10SZS", 100, {{'R', {-500, -500, 500, 500}}}},
        {"\"no flashes\"\n", 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Open(c.text, c.unit));
        EXPECT_EQ(Flashes(layout_), c.flashes);
        const TQ5Layer* layer = layout_.GetLayer(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->LongName, "Layer 0");
        EXPECT_EQ(layer->LayerNumber, 0);
        EXPECT_EQ(layout_.Layers->Next, nullptr);
        EXPECT_TRUE(boxes_.texts.empty());
    }
}

// A number whose nanometres leave the 32-bit range drops its command (the
// state stays as it was); the file's count of such commands comes once,
// after reading.
TEST_F(Emk, NumbersOutOfRangeDropTheirCommands)
{
    ASSERT_TRUE(Open("W10V10X21474836S", 100));
    EXPECT_EQ(Flashes(layout_), (std::vector<Flash>{{'R', {2147483100, -500, 2147484100, 500}}}));
    EXPECT_TRUE(boxes_.texts.empty());

    ASSERT_TRUE(Open("W10V10X7X21474837SY-99999999999999999999999999999999999999999S", 100));
    EXPECT_EQ(Flashes(layout_),
              (std::vector<Flash>{{'R', {200, -500, 1200, 500}}, {'R', {200, -500, 1200, 500}}}));
    ASSERT_EQ(boxes_.texts.size(), 1u);
    const std::string text = QString::fromStdU16String(boxes_.texts[0]).toStdString();
    EXPECT_NE(text.find("2 commands"), std::string::npos) << text;

    boxes_.texts.clear();
    ASSERT_TRUE(Open("U" + std::string(100000, '9') + "W10V10S", 100));
    EXPECT_EQ(Flashes(layout_), (std::vector<Flash>{{'R', {-500, -500, 500, 500}}}));
    EXPECT_EQ(boxes_.texts.size(), 1u);
}

TEST_F(Emk, CancelReadsNothingAndTheOptionsComeFromTheSettings)
{
    EXPECT_FALSE(Open("W10V10S", 100, false));
    EXPECT_EQ(Flashes(layout_).size(), 0u);
    EmkAnswer answer(false, 100);
    const auto file = dir_ / "flashes.emk";
    layout_.LoadFile(file.string(), 0);
    // Without a settings file the dialog shows the defaults.
    EXPECT_EQ(answer.seen.Unit, 100.0);
    EXPECT_EQ(answer.seen.MinFlash, 2540.0);
    EXPECT_EQ(answer.seen.MaxFlash, 1524000.0);
    EXPECT_TRUE(answer.seen.Metric);
}
