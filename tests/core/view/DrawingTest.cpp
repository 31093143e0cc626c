#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutPaint.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A layout with layers shown in a 100 x 100 view of the world 0..100 nm.
class Drawing : public testing::Test {
protected:
    void AddLayer(int id, int32_t colour)
    {
        layers_.push_back(std::make_unique<TQ5Layer>(id, id, 0, "", colour, colour, -1, 0, false));
        if (layers_.size() > 1)
            layers_[layers_.size() - 2]->Next = layers_.back().get();
    }
    void AddRect(double x1, double y1, double x2, double y2, int layer)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, layer);
        ASSERT_NE(layout_.Symbols->AddObject(r), nullptr);
    }
    // Paints and waits for the merged picture.
    QImage Paint(bool black, int slotCount = 0)
    {
        view_ = std::make_unique<TQ6PaintBox>();
        view_->LockAspect = false;
        view_->ShowRulers = false;
        view_->ScaleFactor = 1;
        view_->PixelWidth = view_->DrawWidth = 100;
        view_->PixelHeight = view_->DrawHeight = 100;
        view_->Black = black;
        view_->SetLayout(&layout_);
        view_->Painting->ReportErrors = false;
        if (slotCount)
            view_->Painting->SlotCount = slotCount;
        view_->Painting->Layers = layers_.empty() ? nullptr : layers_.front().get();
        view_->SetActiveSymbol(layout_.Symbols);
        view_->SetMinMax(0, 0, 100, 100);
        WaitForPaint();
        return *view_->Renderer->GetSymbolDC();
    }
    void WaitForPaint()
    {
        QElapsedTimer timer;
        timer.start();
        while (view_->Painting->Running() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }

    TQ5Layout layout_;
    std::vector<std::unique_ptr<TQ5Layer>> layers_;
    std::unique_ptr<TQ6PaintBox> view_;
};

} // namespace

TEST(DrawingPrimitives, AHalfPixelHighRectangleIsOneLine)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 100, 100);
        double box[4] = {10, 20, 50, 20.5};
        thread.DrawRectangle(box);
    }
    EXPECT_EQ(CountColour(image, qRgb(0, 0, 0)), 40);
    for (int x = 10; x < 50; ++x)
        EXPECT_EQ(image.pixel(x, 80) & 0xFFFFFF, 0u) << x;
}

TEST_F(Drawing, OverlappingLayersOrOnBlackAndOnWhite)
{
    AddLayer(1, 0x0000FF);   // red
    AddLayer(2, 0x00FF00);   // green
    AddRect(10, 10, 60, 60, 1);
    AddRect(40, 40, 90, 90, 2);
    const QImage black = Paint(true);
    EXPECT_EQ(black.pixel(50, 50) & 0xFFFFFF, 0xFFFF00u);   // red | green
    EXPECT_EQ(black.pixel(20, 80) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(black.pixel(5, 5) & 0xFFFFFF, 0u);
    const QImage white = Paint(false);
    EXPECT_EQ(white.pixel(50, 50) & 0xFFFFFF, 0u);          // red & green
    EXPECT_EQ(white.pixel(80, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(white.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_TRUE(view_->CommentMarkersReady);
    EXPECT_FALSE(view_->FullRepaintRunning);
}

TEST_F(Drawing, ThreadedPictureEqualsTheOneSlotPicture)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-20, 120), size(0.2, 30);
    for (int l = 1; l <= 12; ++l) {
        AddLayer(l, static_cast<int32_t>(random() & 0xFFFFFF));
        // Half the layers are big enough for their own coverage mask.
        const int count = l % 2 ? 150 : 20;
        for (int i = 0; i < count; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random) / 10, l);
        }
    }
    for (bool black : {false, true}) {
        const QImage reference = Paint(black, 1);
        const QImage threaded = Paint(black, 8);
        EXPECT_EQ(reference, threaded) << black;
        EXPECT_GT(view_->Painting->ThreadsStarted(), 12);
    }
}

TEST_F(Drawing, StoppedThreadsRunNoCompletionHandler)
{
    AddLayer(1, 0x0000FF);
    for (int i = 0; i < 20000; ++i)
        AddRect(i % 100, (i / 100) % 100, i % 100 + 0.5, (i / 100) % 100 + 0.5, 1);
    Paint(true);
    view_->Painting->PreparePaint();
    view_->Painting->Paint();
    view_->Painting->StopThreads();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(view_->CommentMarkersReady);
    EXPECT_FALSE(view_->Painting->Running());
}

TEST_F(Drawing, ThreeHundredLayersPaint)
{
    for (int l = 1; l <= 300; ++l) {
        AddLayer(l, static_cast<int32_t>(0x010203 * l));
        AddRect(l % 100, l % 97, l % 100 + 3, l % 97 + 3, l);
    }
    const QImage image = Paint(true);
    EXPECT_NE(image.pixel(1, 98) & 0xFFFFFF, 0u);
}

TEST_F(Drawing, RepaintRectWithoutALayoutDoesNothing)
{
    TQ6PaintBox view;
    view.RepaintRect(0, 0, 10, 10);
    EXPECT_FALSE(view.PartialRepaintRunning);
}
