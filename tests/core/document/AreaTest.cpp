// The measuring tools of a layout: the area calculator on both boolean back
// ends, the cross-section dialog along a line, and measurement records.

#include "common/BoxTexts.h"
#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "components/BoxTestSupport.h"
#include "components/DlgAreaCalculator.h"
#include "components/DlgCrossSection.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vortest::OnModal;

constexpr double um = 1000.0;

// A private configuration folder, an engine (the boolean back end is read
// from it) and a layout with the layers "poly" (id 0) and "metal" (id 1).
class Measuring : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout_ = std::make_unique<TQ5Layout>();
        layout_->AddLayer(1, 0, u"poly");
        layout_->AddLayer(2, 0, u"metal");
        main_ = layout_->Symbols;
        // The bound follows the memory where not set: the refusals are
        // checked against a fixed one.
        BooleanShapeLimit = uint64_t{1} << 22;
    }

    void TearDown() override
    {
        BooleanShapeLimit = 0;
        layout_.reset();
        engine_.Reset();
    }

    TVorObject* Rect(TQ5Symbol* s, double x1, double y1, double x2, double y2, int layer)
    {
        alignas(8) uint64_t w[8] = {};
        reinterpret_cast<TDpRect*>(w)->Assign(x1 * um, y1 * um, x2 * um, y2 * um, layer);
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record();
    }
    TVorObject* Place(TQ5Symbol* s, int index, double dx, double dy)
    {
        alignas(8) uint64_t w[32] = {};
        const TVorMatrix m(1, 0, 0, 1, dx * um, dy * um);
        reinterpret_cast<TDpSymbol*>(w)->Assign(index, &m);
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record();
    }
    TVorObject* Measurement(TQ5Symbol* s, double x1, double y1, double x2, double y2, bool member = false)
    {
        alignas(8) uint64_t w[8] = {};
        auto* r = reinterpret_cast<TDpMeasurement*>(w);
        r->Assign(x1 * um, y1 * um, x2 * um, y2 * um);
        r->SetFlag(ofMember, member);
        return s->AddObject(vorrec::Build([r = r] { return r; })).Record();
    }
    static std::vector<int> Kinds(const TQ5Symbol* s)
    {
        std::vector<int> kinds;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            kinds.push_back(r->Kind());
        return kinds;
    }

    vortest::TestEngine engine_;
    std::unique_ptr<TQ5Layout> layout_;
    TQ5Symbol* main_ = nullptr;
};

// ---------------------------------------------------------------- area

class AreaCalculator : public Measuring, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        Measuring::SetUp();
        engine_->BooleanLib = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(BothBackEnds, AreaCalculator, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Clipper" : "ScanBeam"; });

// Overlaps count once, placed symbols count, other layers do not, and only
// what lies inside the window is measured.
TEST_P(AreaCalculator, TheLayerIsMergedThroughTheHierarchyInsideTheWindow)
{
    Rect(main_, 0, 0, 10, 10, 0);
    Rect(main_, 5, 5, 15, 15, 0);
    Rect(main_, 0, 0, 10, 10, 0);
    Rect(main_, 0, 0, 100, 100, 1);
    TQ5Symbol* cell = layout_->AddSymbol(1, "Cell");
    Rect(cell, 0, 0, 5, 5, 0);
    Place(main_, 1, 20, 0);
    layout_->UpdateBounds();

    std::vector<QString> seen;
    OnModal([&](TDlgAreaCalculator* d) {
        seen = {d->EditXmin->text(), d->EditYmin->text(), d->EditXmax->text(), d->EditYmax->text(),
                d->ComboLayers->currentText()};
        d->BtnCalculate->click();
        seen.push_back(d->LabelArea->text());
        seen.push_back(d->LabelPerc->text());
        d->EditXmax->setText(QStringLiteral("10"));
        d->BtnCalculate->click();
        seen.push_back(d->LabelArea->text());
        d->ComboLayers->setCurrentIndex(1);
        d->BtnCalculate->click();
        seen.push_back(d->LabelArea->text());
        seen.push_back(d->InfoLabel->text());
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    // 100 + 100 - 25 on the main symbol, 25 placed; cut at x = 10: 125.
    EXPECT_EQ(seen, (std::vector<QString>{"0", "0", "100", "100", "poly", "200.000", "(2%)", "125.000",
                                          "1000.000", "Ready"}));
    EXPECT_FALSE(BoolEngine()->Failed());
}

TEST_P(AreaCalculator, AFullyCoveredSelectionShowsEveryUnitAndAThirdOfAWiderWindow)
{
    Rect(main_, -500, -500, 500, 500, 1)->Select();
    Rect(main_, 600, 600, 700, 700, 0);
    main_->EvaluateSelection();
    std::vector<QString> seen;
    OnModal([&](TDlgAreaCalculator* d) {
        seen = {d->EditXmin->text(), d->EditXmax->text(), d->ComboLayers->currentText()};
        d->BtnCalculate->click();
        for (int unit : {0, 1, 2}) {
            d->ComboUnits->setCurrentIndex(unit);
            seen.push_back(d->LabelArea->text());
        }
        seen.push_back(d->LabelPerc->text());
        d->ComboUnits->setCurrentIndex(0);
        d->EditXmax->setText(QStringLiteral("2500"));
        d->BtnCalculate->click();
        seen.push_back(d->LabelArea->text());
        seen.push_back(d->LabelPerc->text());
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    EXPECT_EQ(seen, (std::vector<QString>{"-500", "500", "metal", "1000000.000", "1.000", "0.010", "(100%)",
                                          "1000000.000", "(33.3%)"}));
}

TEST_F(Measuring, AreaOfAnEmptySymbolIsZeroInAWindowAtTheOrigin)
{
    std::vector<QString> seen;
    OnModal([&](TDlgAreaCalculator* d) {
        seen = {d->EditXmin->text(), d->EditXmax->text()};
        d->EditXmax->setText(QStringLiteral("1"));
        d->EditYmax->setText(QStringLiteral("1"));
        d->BtnCalculate->click();
        seen.push_back(d->LabelArea->text());
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    EXPECT_EQ(seen, (std::vector<QString>{"0", "0", "0.000"}));
}

// What the calculation merges is counted, not the whole symbol: nested
// arrays of 10^18 boxes are measured in a small window (one element of the
// outer array reaches it, 6 x 6 of the inner) and refused over the whole
// symbol, where the dialog then shows no area, not a zero that would read
// as a result.
TEST_F(Measuring, NestedArraysAreMeasuredInASmallWindowAndRefusedOverTheWholeSymbol)
{
    ASSERT_TRUE(vortest::AddNestedArrays(*layout_, 1, 2, 32767, um, 0));
    Rect(main_, 0, 0, 10, 10, 1);
    layout_->UpdateBounds();
    vortest::BoxTexts boxes;
    QStringList seen;
    OnModal([&](TDlgAreaCalculator* d) {
        d->BtnCalculate->click();
        seen = {d->LabelArea->text(), d->LabelPerc->text(), d->InfoLabel->text()};
        d->EditXmin->setText(QStringLiteral("0.5"));
        d->EditXmax->setText(QStringLiteral("10"));
        d->EditYmax->setText(QStringLiteral("10"));
        d->BtnCalculate->click();
        seen << d->LabelArea->text() << d->InfoLabel->text();
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The area could not be calculated: layer 1 within this window "
                                                        u"expands to more than 4194304 shapes, more than can be held "
                                                        u"in memory."});
    // Boxes at 0, 2, 4, 6 and 8 um: the first cut to half its width.
    EXPECT_EQ(seen, (QStringList{"-", "-", "The calculation was refused; no area was calculated.", "22.500",
                                 "Ready"}));
}

// 3000 x 3000 boxes of 0.5 um on layer 1 and one box on layer 2 beside
// them: layer 2 and a small window of layer 1 are measured, layer 1 as a
// whole is refused.
TEST_F(Measuring, AnArrayOnOneLayerLeavesTheOtherLayerAndSmallWindowsMeasurable)
{
    TQ5Symbol* cell = layout_->AddSymbol(1, "Cell");
    Rect(cell, 0, 0, 0.5, 0.5, 0);
    ASSERT_NE(vortest::AddArray(main_, 1, 3000, 3000, um), nullptr);
    Rect(main_, 3100, 0, 3400, 580, 1);
    layout_->UpdateBounds();
    vortest::BoxTexts boxes;
    QStringList seen;
    OnModal([&](TDlgAreaCalculator* d) {
        const auto calculate = [&](int layer, const char* xmin, const char* ymin, const char* xmax,
                                   const char* ymax) {
            d->ComboLayers->setCurrentIndex(layer);
            d->EditXmin->setText(QString::fromLatin1(xmin));
            d->EditYmin->setText(QString::fromLatin1(ymin));
            d->EditXmax->setText(QString::fromLatin1(xmax));
            d->EditYmax->setText(QString::fromLatin1(ymax));
            d->BtnCalculate->click();
            seen << d->LabelArea->text() << d->InfoLabel->text();
        };
        seen << d->EditXmax->text() << d->EditYmax->text();
        calculate(1, "0", "0", "3400", "3000");
        calculate(0, "0", "0", "15", "15");
        calculate(0, "1000.25", "2000.25", "1015.25", "2015.25");
        calculate(0, "0", "0", "3400", "3000");
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    // 15 x 15 boxes of 0.25 um^2; shifted by a quarter, the cut halves
    // make up for the sixteenth row and column.
    EXPECT_EQ(seen, (QStringList{"3400", "2999.5", "174000.000", "Ready", "56.250", "Ready", "56.250", "Ready", "-",
                                 "The calculation was refused; no area was calculated."}));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The area could not be calculated: layer 1 within this window "
                                                        u"expands to more than 4194304 shapes, more than can be held "
                                                        u"in memory."});
}

// The window's feed enters only the placements and array elements that can
// reach the window; the plain feed enters all of them and lets the engine
// clip. Both measure the same area on turned, mirrored and magnified
// placements, slanted and one-row grids, a ring, a self-crossing polygon
// and stacked shapes, in windows that cut through all of them.
TEST_P(AreaCalculator, TheWindowsFeedMeasuresWhatThePlainFeedMeasures)
{
    TQ5Symbol* a = layout_->AddSymbol(1, "A");
    Rect(a, 0, 0, 3, 2, 0);
    Rect(a, 0, 0, 3, 2, 0);
    Rect(a, 1, 1, 4, 5, 0);
    // A ring cut open by a keyhole, and a bow tie.
    vortest::AddPolygon(a, {5 * um, 0, 9 * um, 0, 9 * um, 4 * um, 5 * um, 4 * um, 5 * um, 2 * um, 6 * um, 2 * um,
                            6 * um, 3 * um, 8 * um, 3 * um, 8 * um, 1 * um, 6 * um, 1 * um, 6 * um, 2 * um, 5 * um,
                            2 * um},
                        0);
    vortest::AddPolygon(a, {0, 6 * um, 4 * um, 9 * um, 4 * um, 6 * um, 0, 9 * um}, 0);
    const auto array = [](TQ5Symbol* into, int index, int columns, int rows, const double* v, double mag,
                          double angle) {
        alignas(8) uint64_t w[16] = {};
        auto* r = new (w) TDpArray();
        r->Assign(index, columns, rows, v[0] * um, v[1] * um, v[2] * um, v[3] * um, v[4] * um, v[5] * um, mag, angle);
        return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
    };
    const auto place = [](TQ5Symbol* into, int index, TVorMatrix m) {
        m.dx *= um;
        m.dy *= um;
        return vortest::AddInstance(into, index, m);
    };
    TQ5Symbol* b = layout_->AddSymbol(2, "B");
    // Slanted steps, magnified and turned elements.
    const double slanted[] = {0, 0, 35, 5, -8, 24};
    array(b, 1, 5, 4, slanted, 1.5, 30);
    const double oneRow[] = {-20, -20, 40, -20, -20, -20};
    array(b, 1, 6, 1, oneRow, 1, 0);
    place(b, 1, TVorMatrix(-1, 0, 0, 1, 60, 0));
    place(b, 1, TVorMatrix(0, 1, -1, 0, 70, 30));
    TQ5Symbol* c = layout_->AddSymbol(3, "C");
    const double mirrored[] = {0, 0, 150, 0, 0, 120};
    array(c, 2, 3, 2, mirrored, -0.8, 15);
    const double cos45 = std::sqrt(0.5);
    place(main_, 3, TVorMatrix(0.7 * cos45, 0.7 * cos45, -0.7 * cos45, 0.7 * cos45, 10, -40));
    place(main_, 2, TVorMatrix(1, 0, 0, -1, -100, 0));
    const double turned[] = {200, 0, 200, 600, -400, 0};
    array(main_, 3, 2, 2, turned, 1, 90);
    Rect(main_, -30, -30, 20, 20, 0);
    layout_->UpdateBounds();

    const auto measure = [&](const TFeedWindow& w, bool plain) {
        TBoolEngine* engine = BoolEngine();
        engine->StartBool(AreaCalcGrid(std::min(w.xmax - w.xmin, w.ymax - w.ymin), 4));
        engine->SetArea(w.xmin, w.ymin, w.xmax, w.ymax);
        if (plain) {
            TInstanceLayoutScope scope(layout_.get());
            const TVorMatrix identity;
            main_->InstanceToBooleanEngine(&identity, 0, nullptr);
        } else {
            LayerToBooleanEngine(main_, 0, w, 0);
        }
        EXPECT_TRUE(engine->DoBool(49));
        const double area = engine->CalculateArea();
        engine->End();
        return area;
    };
    const double x0 = main_->Xmin, y0 = main_->Ymin, dx = main_->Xmax - x0, dy = main_->Ymax - y0;
    ASSERT_GT(dx, 0);
    int measured = 0;
    // The whole, two slivers across, and overlapping tiles a little wider
    // than a quarter.
    std::vector<std::array<double, 4>> windows{{0, 0, 1, 1}, {0.3, 0, 0.31, 1}, {0, 0.55, 1, 0.56}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            windows.push_back({i * 0.25, j * 0.25, i * 0.25 + 0.27, j * 0.25 + 0.27});
    for (const auto& f : windows) {
        const TFeedWindow w{x0 + f[0] * dx, y0 + f[1] * dy, x0 + f[2] * dx, y0 + f[3] * dy};
        SCOPED_TRACE(testing::Message() << w.xmin << " " << w.ymin << " " << w.xmax << " " << w.ymax);
        const double plain = measure(w, true);
        EXPECT_NEAR(measure(w, false), plain, 1e-9 * std::max(1.0, plain));
        measured += plain > 0;
    }
    // The windows do meet shapes.
    EXPECT_GE(measured, 6);
}

namespace {

// What the engine of this thread merges of what `feed` gives it.
double MergedArea(const std::function<void()>& feed)
{
    TBoolEngine* engine = BoolEngine();
    engine->StartBool(1.0);
    feed();
    EXPECT_TRUE(engine->DoBool(49));
    const double area = engine->CalculateArea();
    engine->End();
    return area;
}

} // namespace

// Each shape kind gives through the layer form what the plain feed gives
// of it, placed the same, on its own layer and nothing on another.
TEST_P(AreaCalculator, EveryShapeKindFeedsItsOwnLayerOnly)
{
    const double wire[] = {0, 0, 4 * um, 0, 4 * um, 3 * um};
    const std::vector<std::pair<const char*, std::function<TVorObject*(int)>>> kinds{
        {"rect", [&](int l) { return Rect(main_, 0, 0, 3, 2, l); }},
        {"box", [&](int l) { return main_->AddBox(0, 0, 3 * um, 2 * um, 30, l).Record(); }},
        {"regular polygon", [&](int l) { return main_->AddRPoly(0, 0, 2 * um, 0, 6, l).Record(); }},
        {"polygon", [&](int l) { return vortest::AddPolygon(main_, {0, 0, 4 * um, 0, 0, 3 * um}, l); }},
        {"wire", [&](int l) { return main_->AddWire(wire, 3, 0.5 * um, 1, l).Record(); }},
        {"trapezoid",
         [&](int l) { return main_->AddTrapezoid(0, 0, 4 * um, 0, 3 * um, 2 * um, 1 * um, 2 * um, l).Record(); }},
        {"circle", [&](int l) { return main_->AddCircle(0, 0, 2 * um, l).Record(); }},
        {"arc", [&](int l) { return main_->AddArc(0, 0, 2 * um, 0, 0, 2 * um, 16, false, true, l).Record(); }},
        {"ring", [&](int l) { return main_->AddRing(0, 0, 2 * um, 0.5 * um, l).Record(); }},
    };
    const TVorMatrix m(0, -1.5, -1.5, 0, 7 * um, -3 * um);
    for (const auto& [name, add] : kinds) {
        SCOPED_TRACE(name);
        const TVorObject* r = add(1);
        ASSERT_NE(r, nullptr);
        const double plain = MergedArea([&] { r->SendToBooleanEngine(&m, 0); });
        EXPECT_GT(plain, 0.0);
        EXPECT_NEAR(MergedArea([&] { r->SendToBooleanEngine(1, &m, 0); }), plain, 1e-9 * plain);
        EXPECT_EQ(MergedArea([&] { r->SendToBooleanEngine(0, &m, 0); }), 0.0);
    }
}

// Instances and arrays pass the layer on, each placement composed with
// the one above it: turned, mirrored and magnified placements and arrays,
// nested, give of one layer what the flattened layout gives of it, in the
// feed and in the area the calculator shows over the whole symbol and over
// a window that cuts through the placements.
TEST_P(AreaCalculator, OneLayerThroughInstancesAndArraysMeasuresAsTheFlattenedLayout)
{
    TQ5Symbol* a = layout_->AddSymbol(1, "A");
    Rect(a, 0, 0, 3, 2, 0);
    Rect(a, 1, 1, 4, 5, 0);
    Rect(a, 0, 0, 6, 6, 1);
    vortest::AddPolygon(a, {5 * um, 0, 9 * um, 0, 5 * um, 4 * um}, 0);
    TQ5Symbol* b = layout_->AddSymbol(2, "B");
    ASSERT_NE(b->AddArray(1, 0, 0, 35 * um, 5 * um, -8 * um, 24 * um, 4, 3, 1.5, 30).Record(), nullptr);
    ASSERT_NE(b->AddArray(1, -20 * um, -20 * um, 40 * um, -20 * um, -20 * um, -20 * um, 5, 1, -0.8, 15).Record(), nullptr);
    vortest::AddInstance(b, 1, TVorMatrix(0, 1, -1, 0, 70 * um, 30 * um));
    Rect(b, 60, 0, 64, 40, 1);
    const double cos45 = std::sqrt(0.5);
    vortest::AddInstance(main_, 2, TVorMatrix(0.7 * cos45, 0.7 * cos45, 0.7 * cos45, -0.7 * cos45, 10 * um, -40 * um));
    ASSERT_NE(main_->AddArray(2, 200 * um, 0, 200 * um, 300 * um, -150 * um, 0, 2, 3, 1.25, 90).Record(), nullptr);
    Rect(main_, -30, -30, 20, 20, 0);
    layout_->UpdateBounds();
    const std::array<double, 4> whole{main_->Xmin / um, main_->Ymin / um, main_->Xmax / um, main_->Ymax / um};
    const std::array<double, 4> cut{whole[0] + 0.3 * (whole[2] - whole[0]), whole[1],
                                    whole[0] + 0.7 * (whole[2] - whole[0]), whole[1] + 0.6 * (whole[3] - whole[1])};
    const auto shown = [&] {
        std::vector<double> areas;
        OnModal([&](TDlgAreaCalculator* d) {
            d->ComboLayers->setCurrentIndex(0);
            for (const auto& w : {whole, cut}) {
                d->EditXmin->setText(QString::number(w[0], 'f', 3));
                d->EditYmin->setText(QString::number(w[1], 'f', 3));
                d->EditXmax->setText(QString::number(w[2], 'f', 3));
                d->EditYmax->setText(QString::number(w[3], 'f', 3));
                d->BtnCalculate->click();
                areas.push_back(d->LabelArea->text().toDouble());
            }
            d->CancelButton->click();
        });
        layout_->AreaCalculator();
        return areas;
    };
    const TVorMatrix identity;
    const double layerForm = MergedArea([&] {
        TInstanceLayoutScope scope(layout_.get());
        main_->InstanceToBooleanEngine(0, &identity, 0, nullptr);
    });
    const std::vector<double> before = shown();

    main_->UndoList->NewOperation();
    ASSERT_TRUE(main_->Flatten());
    for (const TVorObject* r = main_->GetObjectList(); r && r->Length(); r = r->NextObject())
        ASSERT_TRUE(r->Kind() != okSymbol && r->Kind() != okArray);
    const double flat = MergedArea([&] {
        for (const TVorObject* r = main_->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->GetLayer() == 0)
                r->SendToBooleanEngine(&identity, 0);
    });
    const std::vector<double> after = shown();
    EXPECT_GT(flat, 100.0);
    // The flattened shapes lie on whole nanometres.
    EXPECT_NEAR(layerForm, flat, 1e-4 * flat);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(before[1], 0.0);
    EXPECT_LT(before[1], before[0]);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(before[i], after[i], 1e-4 * before[0]) << i;
}

// The layer form's walk ends whatever the hierarchy: a symbol placed
// within itself (twice, so that a walk down would branch) gives its own
// shapes only, and a chain of placements deeper than the flattening walks
// go gives the levels a loaded layout may have, one square each, without
// exhausting the stack.
TEST_P(AreaCalculator, TheLayerFormEndsOnASymbolWithinItselfAndBelowTheDeepestWalk)
{
    TQ5Symbol* a = layout_->AddSymbol(1, "A");
    Rect(a, 0, 0, 2, 2, 0);
    vortest::AddInstance(a, 1, TVorMatrix(1, 0, 0, 1, 1 * um, 0));
    vortest::AddInstance(a, 1, TVorMatrix(1, 0, 0, 1, 0, 1 * um));
    TQ5Symbol* link = layout_->AddSymbol(2, "Chain");
    for (int level = 2; level < TQ5Layout::kMaxHierarchyDepth + 200; ++level) {
        Rect(link, 0, 0, 1, 1, 0);
        vortest::AddInstance(link, level + 1, TVorMatrix(1, 0, 0, 1, 2 * um, 0));
        link = layout_->AddSymbol(level + 1, "Chain" + std::to_string(level));
    }
    const TVorMatrix identity;
    TInstanceLayoutScope scope(layout_.get());
    for (const auto& [first, area] : {std::pair{1, 4.0}, std::pair{2, double(TQ5Layout::kMaxHierarchyDepth)}}) {
        const int index = first;
        SCOPED_TRACE(index);
        const TQ5Symbol* top = layout_->FindSymbol(index);
        ASSERT_NE(top, nullptr);
        const double fed = MergedArea([&] {
            alignas(8) uint64_t w[32] = {};
            auto* instance = reinterpret_cast<TDpSymbol*>(w);
            instance->Assign(index, &identity);
            instance->SendToBooleanEngine(layout_.get(), 0, &identity, 0);
        });
        EXPECT_NEAR(fed, area, 1e-9);
    }
}

// A placement that lies wholly in the window but holds, beside one box of
// the layer, an array of 32767 x 32767 elements with nothing on it: the
// calculation steps through none of those elements.
TEST_P(AreaCalculator, AnArrayWithNothingOfTheLayerIsNotSteppedThrough)
{
    TQ5Symbol* empty = layout_->AddSymbol(1, "Empty");
    Rect(empty, 0, 0, 0.5, 0.5, 1);
    TQ5Symbol* cell = layout_->AddSymbol(2, "Cell");
    ASSERT_NE(vortest::AddArray(cell, 1, 32767, 32767, um), nullptr);
    Rect(cell, 0, 0, 10, 10, 0);
    vortest::AddInstance(main_, 2, TVorMatrix(1, 0, 0, 1, 0, 0));
    layout_->UpdateBounds();
    QStringList seen;
    OnModal([&](TDlgAreaCalculator* d) {
        d->EditXmin->setText(QStringLiteral("-1"));
        d->EditYmin->setText(QStringLiteral("-1"));
        d->BtnCalculate->click();
        seen << d->LabelArea->text() << d->InfoLabel->text();
        d->CancelButton->click();
    });
    layout_->AreaCalculator();
    EXPECT_EQ(seen, (QStringList{"100.000", "Ready"}));
}

// ---------------------------------------------------------------- cross sections

// Layer "poly" with the polarity flag, "metal" without it, and a hidden
// third layer that is crossed too.
class CrossSection : public Measuring {
protected:
    void SetUp() override
    {
        Measuring::SetUp();
        layout_->GetLayer(1)->Polarity = false;
        TQ5Layer* hidden = layout_->AddLayer(3, 0, u"hidden");
        hidden->Visible = false;
        Rect(main_, 10, -5, 20, 5, 0);
        Rect(main_, 0, -1, 40, 1, 2);
        TQ5Symbol* cell = layout_->AddSymbol(1, "Cell");
        Rect(cell, 0, -1, 5, 1, 0);
        Place(main_, 1, 30, 0);
        layout_->UpdateBounds();
    }
    void ShowLine(double x1, double y1, double x2, double y2)
    {
        main_->Extra().Measurement[0] = x1 * um;
        main_->Extra().Measurement[1] = y1 * um;
        main_->Extra().Measurement[2] = x2 * um;
        main_->Extra().Measurement[3] = y2 * um;
        main_->MeasurementShown = 1;
    }
    static void Retype(TDlgCrossSection* d, const char* x1, const char* y1, const char* x2, const char* y2)
    {
        d->EditXstart->setText(QString::fromLatin1(x1));
        d->EditYstart->setText(QString::fromLatin1(y1));
        d->EditXstop->setText(QString::fromLatin1(x2));
        d->EditYstop->setText(QString::fromLatin1(y2));
        d->ButtonCalc->click();
    }
};

TEST_F(CrossSection, VisibleLayersAreCutAlongTheLineThroughThePlacedSymbols)
{
    ShowLine(0, 0, 40, 0);
    std::vector<std::string> texts;
    std::vector<std::string> lines;
    int boxHeight = 0, minHeight = 0, maxHeight = 1, shown = 0;
    double length = 0;
    OnModal([&](TDlgCrossSection* d) {
        texts.push_back(d->CrossSectionText);
        length = d->Length;
        shown = d->Settings()->LayersShown;
        boxHeight = d->CSPaintBox->height();
        minHeight = d->minimumHeight();
        maxHeight = d->maximumHeight();
        d->FillRivuletLines();
        lines = d->RivuletLines;
        // The same line the other way round, then across the metal layer's
        // square on a diagonal.
        Retype(d, "40", "0", "0", "0");
        texts.push_back(d->CrossSectionText);
        Retype(d, "0", "0", "30", "30");
        texts.push_back(d->CrossSectionText);
        d->CancelButton->click();
    });
    Rect(main_, 10, 10, 20, 20, 1);
    layout_->ViewCrossSection();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "0 \"poly\" 0 10 20 30 35 40\r\n1 \"metal\" 40\r\n");
    EXPECT_EQ(texts[1], "0 \"poly\" 0 5 10 20 30 40\r\n1 \"metal\" 40\r\n");
    // Shapes are cut at whole nanometres; the line's end is where it is.
    EXPECT_EQ(texts[2], "0 \"poly\" 0 42.426407\r\n1 \"metal\" 14.142 28.284 42.426407\r\n");
    EXPECT_DOUBLE_EQ(length, 40);
    EXPECT_EQ(shown, 2);
    // 8 pixels per layer and a band above and below; the height is fixed.
    EXPECT_EQ(boxHeight, 32);
    EXPECT_EQ(minHeight, maxHeight);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "string MaskSet=\"Internal mask definition\";",
                         "if(1) {",
                         "sys::varAttrSet(&MaskSet,\"Xleft\",0.000);",
                         "sys::varAttrSet(&MaskSet,\"Xright\",40);",
                         "sys::varAttrSet(&MaskSet,\"l0\",{10,20,30,35});",
                         "sys::varAttrSet(&MaskSet,\"poly\",{10,20,30,35});",
                         "sys::varAttrSet(&MaskSet,\"l1\",{0});",
                         "sys::varAttrSet(&MaskSet,\"metal\",{0});",
                         "}",
                     }));
}

TEST_F(CrossSection, ALineWithoutLengthOrAnUnreadableFieldCalculatesNothing)
{
    ShowLine(0, 0, 40, 0);
    vortest::BoxTexts boxes;
    std::vector<std::string> texts;
    OnModal([&](TDlgCrossSection* d) {
        Retype(d, "5", "5", "5", "5");
        texts.push_back(d->CrossSectionText);
        d->FillRivuletLines();
        Retype(d, "0", "0", "abc", "0");
        texts.push_back(d->CrossSectionText);
        EXPECT_TRUE(d->RivuletLines.empty());
        d->CancelButton->click();
    });
    layout_->ViewCrossSection();
    EXPECT_EQ(texts, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(boxes.texts,
              (std::vector<std::u16string>{u"Start and stop point must differ.", u"'abc' is not a valid number"}));
}

TEST_F(CrossSection, WithoutALineOrASelectedMeasurementNothingOpens)
{
    int opened = 0;
    OnModal(
        [&](TDlgCrossSection* d) {
            ++opened;
            d->close();
        },
        {.mayNotCome = true});
    layout_->ViewCrossSection();
    Rect(main_, 50, 50, 60, 60, 0)->Select();
    main_->EvaluateSelection();
    layout_->ViewCrossSection();
    EXPECT_EQ(opened, 0);
}

TEST_F(CrossSection, TheSelectedMeasurementServesWhenNoLineIsShown)
{
    Measurement(main_, 0, 0, 0, 40)->Select();
    main_->EvaluateSelection();
    QStringList line;
    OnModal([&](TDlgCrossSection* d) {
        line = {d->EditXstart->text(), d->EditYstart->text(), d->EditXstop->text(), d->EditYstop->text()};
        d->CancelButton->click();
    });
    layout_->ViewCrossSection();
    EXPECT_EQ(line, (QStringList{"0", "0", "0", "40"}));
}

// ---------------------------------------------------------------- measurements

TEST_F(Measuring, AddingAMeasurementIsAStepOfItsOwn)
{
    layout_->AddMeasurement();
    EXPECT_TRUE(Kinds(main_).empty());

    main_->UndoList->NewOperation();
    Rect(main_, 0, 0, 1, 1, 0);
    main_->Extra().Measurement[0] = 1000;
    main_->Extra().Measurement[1] = 2000;
    main_->Extra().Measurement[2] = 3000;
    main_->Extra().Measurement[3] = 4000;
    main_->MeasurementShown = 1;
    layout_->AddMeasurement();
    EXPECT_FALSE(main_->MeasurementShown);
    ASSERT_EQ(Kinds(main_), (std::vector<int>{okRect, okMeasurement}));
    double v[4];
    static_cast<const TDpMeasurement*>(main_->GetObjectList()->NextObject())->GetData(v);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1000, 2000, 3000, 4000}));
    layout_->Undo();
    EXPECT_EQ(Kinds(main_), std::vector<int>{okRect});
}

TEST_F(Measuring, RemovingMeasurementsLeavesMembersAndOtherShapes)
{
    TQ5Symbol* cell = layout_->AddSymbol(1, "Cell");
    const auto fill = [&](TQ5Symbol* s) {
        Measurement(s, 0, 0, 1, 1);
        Rect(s, 0, 0, 1, 1, 0)->Select();
        alignas(8) uint64_t g[8] = {};
        reinterpret_cast<TDpGroup*>(g)->Assign(nullptr, 1, 1);
        vortest::Stored(s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(g)] { return r; })).Record());
        Measurement(s, 2, 2, 3, 3, true);
        Measurement(s, 4, 4, 5, 5);
        s->EvaluateSelection();
        s->UndoList->Clear();
    };
    fill(main_);
    fill(cell);
    const std::vector<int> kept{okRect, okGroup, okMeasurement};
    const std::vector<int> all{okMeasurement, okRect, okGroup, okMeasurement, okMeasurement};

    layout_->RemoveMeasurements();
    EXPECT_EQ(Kinds(main_), kept);
    EXPECT_EQ(main_->NumSelected, 0u);
    EXPECT_EQ(Kinds(cell), all);
    layout_->Undo();
    EXPECT_EQ(Kinds(main_), all);
    // Nothing to remove opens no step.
    layout_->RemoveMeasurements();
    layout_->RemoveMeasurements();
    layout_->Undo();
    EXPECT_EQ(Kinds(main_), all);

    layout_->RemoveAllMeasurements();
    EXPECT_EQ(Kinds(main_), kept);
    EXPECT_EQ(Kinds(cell), kept);
}

} // namespace
