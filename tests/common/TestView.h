// A view of a test layout: a fixed number of pixels, no rulers, no aspect
// lock and no error boxes, so that pictures can be compared pixel by pixel.
#pragma once

#include "common/TestSupport.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

class TQ5Layout;

namespace vortest {

inline std::unique_ptr<TQ6PaintBox> MakeTestView(TQ5Layout* layout, int width = 100, int height = 100,
                                                bool black = false)
{
    auto view = std::make_unique<TQ6PaintBox>();
    view->LockAspect = false;
    view->ShowRulers = false;
    view->ScaleFactor = 1;
    view->PixelWidth = view->DrawWidth = width;
    view->PixelHeight = view->DrawHeight = height;
    view->Black = black;
    view->SetLayout(layout);
    view->Painting->ReportErrors = false;
    return view;
}

// Whether the view's frame ended, waited for with the events it sends.
inline bool WaitForFrame(TQ6PaintBox& view)
{
    QElapsedTimer timer;
    timer.start();
    while (view.Painting->Running() && timer.elapsed() < kEventWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return !view.Painting->Running();
}

} // namespace vortest
