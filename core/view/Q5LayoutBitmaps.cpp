// Background pictures of a layout: the list of loaded picture files and the
// insertion of a picture as a bitmap record.

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/VorBkBitmap.h"
#include "core/view/Q6PaintBox.h"

#include <QString>

#include <functional>
#include <memory>

namespace {

// Loads the picture; an unreadable file is reported and gives null.
std::unique_ptr<TVorBkBitmap> LoadPicture(const std::string& fileName)
{
    auto picture = std::make_unique<TVorBkBitmap>(fileName);
    if (!picture->Loaded()) {
        ShowQ6Error(std::string(picture->NotRegular ? TVorBkBitmap::kNotRegularText : "Bitmap file could not be read:") +
                    "\n" + fileName + "\nImage object ignored.");
        return nullptr;
    }
    return picture;
}

} // namespace

TQ5Layout::TBackgroundBitmapList::~TBackgroundBitmapList()
{
    while (head) {
        TVorBkBitmap* next = head->next;
        delete head;
        head = next;
    }
}

void TQ5Layout::LinkBackgroundBitmap(TVorBkBitmap* picture)
{
    if (!picture)
        return;
    picture->next = BackgroundBitmaps.head;
    BackgroundBitmaps.head = picture;
}

const TVorBkBitmap* TQ5Layout::FindBackgroundBitmap(int64_t id) const
{
    for (const TVorBkBitmap* p = BackgroundBitmaps.head; p; p = p->next)
        if (p->Id == id)
            return p;
    return nullptr;
}

namespace {

// Adds the record of a linked picture to the symbol as one undo step.
bool AddPictureRecord(TQ5Layout* layout, TQ5Symbol* symbol, const TVorBkBitmap* picture)
{
    const std::u16string file = QString::fromStdString(picture->fileName).toStdU16String();
    uint64_t words[92] = {};
    auto* record = reinterpret_cast<TDpBitmap*>(words);
    const vorrec::TBuilt built = vorrec::Build([&] {
        record->Assign(picture->Id, picture->width, picture->height, picture->source, picture->target, file.c_str());
        return record;
    });
    symbol->UndoList->NewOperation();
    const bool added = ShowStoreCause(symbol->AddObject(built));
    if (!added)
        symbol->UndoList->DropEmptyOperation();
    if (layout->OnProgress)
        layout->OnProgress(layout, 100);
    layout->View->SetFullRepaint(true);
    return added;
}

// Loads the picture, lets `place` set its layout points, links it into the
// layout and adds its record to the active symbol.
bool InsertPicture(TQ5Layout* layout, const std::string& fileName, const std::function<void(TVorBkBitmap*)>& place)
{
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (!symbol || !layout->View)
        return false;
    if (!TDpBitmap::FileNameFits(QString::fromStdString(fileName).toStdU16String())) {
        ShowQ6Error("Bitmap file name too long:\n" + fileName + "\nImage object ignored.");
        return false;
    }
    layout->StopThreads();
    if (layout->OnProgress)
        layout->OnProgress(layout, 0);
    std::unique_ptr<TVorBkBitmap> picture = LoadPicture(fileName);
    if (!picture)
        return false;
    place(picture.get());
    TVorBkBitmap* linked = picture.release();
    layout->LinkBackgroundBitmap(linked);
    return AddPictureRecord(layout, symbol, linked);
}

} // namespace

bool TQ5Layout::AddBackgroundBitmap(const std::string& fileName, double x, double y, double pixelSize)
{
    return InsertPicture(this, fileName, [&](TVorBkBitmap* p) {
        // Pixel column and row to the layout, rows running downwards from y.
        for (int i = 0; i < 3; ++i) {
            p->target[2 * i] = x + pixelSize * p->source[2 * i];
            p->target[2 * i + 1] = y - pixelSize * p->source[2 * i + 1];
        }
    });
}

bool TQ5Layout::AddBackgroundBitmap(const std::string& fileName)
{
    return InsertPicture(this, fileName, [&](TVorBkBitmap* p) {
        const double x1 = View->Xmin, y1 = View->Ymin, x2 = View->Xmax, y2 = View->Ymax;
        const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
        const double w = p->width, h = p->height;
        // The whole picture, centred, takes 80 % of the narrower direction: its
        // reference points, at a tenth from the edges, span 0.8 of that.
        const double k = (x2 - x1) * h > (y2 - y1) * w ? 0.32 * (y2 - y1) / h : 0.32 * (x2 - x1) / w;
        const double target[6] = {cx - w * k, cy - h * k, cx + w * k, cy - h * k, cx + w * k, cy + h * k};
        std::copy(target, target + 6, p->target);
    });
}
