// Symbol arrays through the layout's own save and load: what other readers
// make of them, and what reads back.
#include "SaveTestSupport.h"

#include "core/objects/DpArray.h"
#include "foundation/KtGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vortest;

namespace {

// Symbol 1 "cell": a 10 x 5 um rectangle on layer 1 and a 2 x 2 um one on
// layer 2; the main symbol holds a mirrored 3 x 2 array of it at 30
// degrees, 20 um between columns and 30 um between rows.
void MakeLayout(TQ5Layout& layout)
{
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 2, 0, "P", 0xff00, 0xff00, -1, 0, true);
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 10000, 5000, 0).Record());
    vortest::Stored(cell->AddRectangle(1000, 1000, 3000, 3000, 1).Record());
    double cx = 60000, cy = 0, rx = 0, ry = -60000;
    RotatePoint(cx, cy, 0, 0, 30);
    RotatePoint(rx, ry, 0, 0, 30);
    // Whole nanometres, as GDS-II keeps them.
    for (double* v : {&cx, &cy, &rx, &ry})
        *v = static_cast<double>(std::llround(*v));
    ASSERT_NE(layout.Symbols->AddArray(1, 5000, 7000, 5000 + cx, 7000 + cy, 5000 + rx, 7000 + ry, 3, 2, -1, 30).Record(),
              nullptr);
    layout.UpdateBounds();
}

const TDpArray* FirstArray(const TQ5Layout& layout)
{
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okArray)
                return static_cast<const TDpArray*>(r);
    return nullptr;
}

} // namespace

TEST(ArrayFiles, PlainCifAndGdsReadTheSameInKlayout)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    const fs::path cif = dir / "grid.cif", gds = dir / "grid.gds";
    {
        TKtFileDialog dialog(nullptr);
        dialog.FileName = cif.string();
        dialog.FilterIndex = 1;
        dialog.NoVorantExtensions = true;
        ASSERT_TRUE(layout.SaveFile(&dialog)) << boxes.All();
    }
    ASSERT_TRUE(Save(layout, gds, 3)) << boxes.All();
    EXPECT_EQ(boxes.All(), "");
    const std::string text = ReadFile(cif);
    EXPECT_EQ(text.find("(Q5Array"), std::string::npos);
    EXPECT_NE(text.find("9 Symbol~"), std::string::npos);

    std::vector<TPeerLayers> peer;
    if (!KlayoutLayers({cif, gds}, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    const TPeerLayers fromCif = ByNumber(peer[0], layout);
    const TPeerLayers& fromGds = peer[1];
    ASSERT_EQ(fromGds.size(), 2u);
    EXPECT_EQ(fromCif.size(), fromGds.size());
    for (const auto& [key, value] : fromGds) {
        EXPECT_EQ(value.first, 6) << key;
        ASSERT_TRUE(fromCif.count(key)) << key;
        // CIF turns by a direction of whole numbers: the corners may move
        // by a nanometre.
        EXPECT_TRUE(SameShapes(fromCif.at(key), value, 1e-3))
            << key << " " << fromCif.at(key).first << " " << fromCif.at(key).second << " " << value.second;
    }
}

TEST(ArrayFiles, CifWriteReadWriteIsByteIdentical)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    // A second, axis-parallel array with fine spacing and a scaled one.
    layout.Symbols->AddArray(1, 0, 0, 45000.5, 0, 0, 30000, 3, 2, 1, 0).Record();
    vortest::Stored(layout.Symbols->AddArray(1, 0, 0, 0, 1e6, -3e6, 0, 2, 3, 2.5, 90).Record());
    layout.UpdateBounds();
    const fs::path first = dir / "a.cif", second = dir / "b.cif";
    ASSERT_TRUE(Save(layout, first, 1)) << boxes.All();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(first.string(), 0)) << boxes.All();
    EXPECT_EQ(KindCounts(back)[okArray], 3);
    ASSERT_TRUE(Save(back, second, 1)) << boxes.All();
    EXPECT_EQ(ReadFile(first), ReadFile(second));
}

TEST(ArrayFiles, GdsArefsSurviveASave)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    const fs::path first = dir / "a.gds", second = dir / "b.gds";
    ASSERT_TRUE(Save(layout, first, 3)) << boxes.All();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(first.string(), 0)) << boxes.All();
    const TDpArray* a = FirstArray(back);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Columns(), 3);
    EXPECT_EQ(a->Rows(), 2);
    double v[8], w[8];
    a->GetData(v);
    FirstArray(layout)->GetData(w);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(v[i], w[i], 1) << i;
    EXPECT_EQ(v[6], -1);
    EXPECT_NEAR(v[7], 30, 1e-9);
    ASSERT_TRUE(Save(back, second, 3)) << boxes.All();
    TQ5Layout again;
    ASSERT_TRUE(again.LoadFile(second.string(), 0)) << boxes.All();
    ASSERT_NE(FirstArray(again), nullptr);
    double u[8];
    FirstArray(again)->GetData(u);
    EXPECT_EQ(std::vector<double>(u, u + 8), std::vector<double>(v, v + 8));
}
