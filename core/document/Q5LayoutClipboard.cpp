// Cut, copy and paste through the clipboard layout, and the clipboard data
// that renders its picture and the exchange formats on request.

#include "core/document/Q5Clipboard.h"
#include "core/document/Q5Layout.h"

#include "components/KtBoxObserver.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

const char16_t* const kCannotCut = u"Cannot complete cut operation.";
const char16_t* const kCannotCopy = u"Cannot complete copy operation.";
const char16_t* const kNoClipboardSymbol =
    u"Error: No clipboard symbol. Please report this error to Tarnex software";
const char16_t* const kCannotPaste =
    u"Cannot complete paste operation. One or more symbol definitions already exist!";

const char* const kSvg = "image/svg+xml";
const char* const kPng = "image/png";

// The longer side of the picture in logical units.
constexpr int kPictureSide = 640;

TClipboardExchangeHook& ExchangeHook()
{
    static TClipboardExchangeHook hook;
    return hook;
}

// Clipboard layouts that cut or copy filled, so that the layout they name
// as source can take its name back when it goes.
std::vector<TQ5Layout*>& FilledClipboards()
{
    static std::vector<TQ5Layout*> layouts;
    return layouts;
}

void Filled(TQ5Layout* clipboard, TQ5Layout* source)
{
    clipboard->ClipboardSource = source;
    auto& filled = FilledClipboards();
    if (std::find(filled.begin(), filled.end(), clipboard) == filled.end())
        filled.push_back(clipboard);
}

void PanelBefore(TQ5Symbol* symbol)
{
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(symbol);
}

void PanelAfter(TQ5Symbol* symbol)
{
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(symbol, nullptr);
}

// Renders on request. The pictures are drawn once per announcement: the
// clipboard layout only changes by a new cut or copy, which announces anew.
class TQ5ClipboardData : public QMimeData {
public:
    explicit TQ5ClipboardData(TQ5Layout* clipboard) : clipboard_(clipboard) {}

    void Forget(TQ5Layout* layout)
    {
        if (clipboard_ == layout)
            clipboard_ = nullptr;
    }

    QStringList formats() const override
    {
        return {QString::fromLatin1(kSvg), QString::fromLatin1(kPng), QString::fromLatin1(TQ5Engine::ClipboardFormat),
                QString::fromLatin1(TQ5Engine::ExchangeNameFormat)};
    }

    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        if (!clipboard_)
            return {};
        // Another program asks, at any moment, from the event loop: nobody
        // here waits for a box, and a box would hold the loop that program
        // and every later command wait on. What a render meets is that
        // program's to learn from what it receives.
        const TKtUnattendedRun forAnotherProgram;
        TKtBoxSink* const sink = SetBoxSink(nullptr);
        TKtBoxObserver observer = SetBoxObserver(nullptr);
        const auto restore = qScopeGuard([&] {
            SetBoxSink(sink);
            SetBoxObserver(std::move(observer));
        });
        if (mimeType == QLatin1String(kSvg) || mimeType == QLatin1String(kPng)) {
            auto cached = pictures_.find(mimeType);
            if (cached == pictures_.end())
                cached = pictures_.emplace(mimeType, clipboard_->ClipboardPicture(mimeType)).first;
            return cached->second.isEmpty() ? QVariant() : QVariant(cached->second);
        }
        if (mimeType == QLatin1String(TQ5Engine::ClipboardFormat) ||
            mimeType == QLatin1String(TQ5Engine::ExchangeNameFormat)) {
            if (!ExchangeHook())
                return {};
            // Rendered once per copy: the name a receiver read first must
            // name the file it asks for next, and a second paste must find
            // the name it loaded before.
            auto cached = exchange_.find(mimeType);
            if (cached == exchange_.end()) {
                const QByteArray bytes = ExchangeHook()(clipboard_, mimeType);
                if (bytes.isEmpty())
                    return {};
                cached = exchange_.emplace(mimeType, bytes).first;
            }
            return QVariant(cached->second);
        }
        return {};
    }

private:
    TQ5Layout* clipboard_;
    mutable std::map<QString, QByteArray> pictures_;
    mutable std::map<QString, QByteArray> exchange_;
};

QPointer<TQ5ClipboardData>& Announced()
{
    static QPointer<TQ5ClipboardData> data;
    return data;
}

QClipboard* SystemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

TClipboardExchangeHook SetClipboardExchangeHook(TClipboardExchangeHook hook)
{
    return std::exchange(ExchangeHook(), std::move(hook));
}

void AnnounceClipboard(TQ5Layout* clipboard)
{
    QClipboard* system = SystemClipboard();
    if (!system || !clipboard)
        return;
    auto* data = new TQ5ClipboardData(clipboard);
    Announced() = data;
    system->setMimeData(data);
}

void ClipboardLayoutGone(TQ5Layout* layout)
{
    if (Announced())
        Announced()->Forget(layout);
    auto& filled = FilledClipboards();
    filled.erase(std::remove(filled.begin(), filled.end(), layout), filled.end());
    // A later layout may be made at the same address: left standing, the
    // name would make a paste into it take indices that mean nothing there.
    for (TQ5Layout* clipboard : filled)
        if (clipboard->ClipboardSource == layout)
            clipboard->ClipboardSource = nullptr;
}

// ---------------------------------------------------------------- cut, copy

void TQ5Layout::Cut(TQ5Layout* clipboard)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    // Checked before the clipboard layout is emptied, so that a cut that
    // cannot happen keeps what the clipboard held.
    if (!clipboard || clipboard == this || !symbol || symbol->NumSelected == 0) {
        ShowQ6Error(kCannotCut);
        return;
    }
    clipboard->Clear();
    clipboard->CopyLayers(this);
    TQ5Symbol* target = clipboard->FindSymbol(-1);
    if (!target) {
        ShowQ6Error(kNoClipboardSymbol);
        ShowQ6Error(kCannotCut);
        return;
    }
    symbol->UndoList->NewOperation();
    if (target->CopySelectionFrom(symbol) != CopyResult::Copied) {
        ShowQ6Error(kCannotCut);
        return;
    }
    Filled(clipboard, this);
    const TQ5SymbolExtra& selection = symbol->CExtra();
    const double xmin = selection.SelXmin, ymin = selection.SelYmin, xmax = selection.SelXmax, ymax = selection.SelYmax;
    PanelBefore(symbol);
    symbol->DeleteSelection(false);
    PanelAfter(symbol);
    AnnounceClipboard(clipboard);
    if (View)
        Viewer()->RepaintRect(xmin, ymin, xmax, ymax);
}

void TQ5Layout::Copy(TQ5Layout* clipboard)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!clipboard || clipboard == this || !symbol || symbol->NumSelected == 0) {
        ShowQ6Error(kCannotCopy);
        return;
    }
    clipboard->Clear();
    clipboard->CopyLayers(this);
    TQ5Symbol* target = clipboard->FindSymbol(-1);
    if (!target || target->CopySelectionFrom(symbol) != CopyResult::Copied) {
        ShowQ6Error(kCannotCopy);
        return;
    }
    Filled(clipboard, this);
    AnnounceClipboard(clipboard);
}

// ---------------------------------------------------------------- paste

void TQ5Layout::Paste(TQ5Layout* clipboard)
{
    StopThreads();
    TQ5Symbol* source = clipboard && clipboard != this ? clipboard->FindSymbol(-1) : nullptr;
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!source || !symbol)
        return;
    // The step opens without dropping the redo history yet: a paste the
    // user cancels at the overwrite question takes the step back and leaves
    // both histories as they were.
    TQ5UndoList* undo = symbol->UndoList;
    undo->NewOperationRedo();
    PanelBefore(symbol);
    symbol->RemoveSelectionForDrawing(View);
    const CopyResult result = symbol->CopySelectionFrom(source);
    if (result == CopyResult::Cancelled) {
        undo->DropEmptyOperation();
        PanelAfter(symbol);
        if (View)
            Viewer()->Invalidate();
        return;
    }
    symbol->RedoList().Clear();
    if (result == CopyResult::Refused) {
        ShowQ6Error(kCannotPaste);
        return;
    }
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->DefinitionChanged)
            s->RefreshParameters();
    PanelAfter(symbol);
    if (!View)
        return;
    if (symbol->Extra().OverwriteConfirmed)
        Viewer()->SetFullRepaint(true);
    else
        Viewer()->RepaintRect(symbol->CExtra().SelXmin, symbol->CExtra().SelYmin, symbol->CExtra().SelXmax, symbol->CExtra().SelYmax);
}

// ---------------------------------------------------------------- picture

bool TQ5Layout::ClipboardPictureSize(int* width, int* height)
{
    TQ5Symbol* symbol = GetActiveSymbol();
    TQ5Symbol* main = FindSymbol(-1);
    if (!symbol || !main)
        return false;
    const std::array<double, 4> bounds = main->Bounds();
    const double w = bounds[2] - bounds[0];
    const double h = bounds[3] - bounds[1];
    // Empty bounds (min above max) and a single point have nothing to draw.
    if (!(w >= 0 && h >= 0) || (w == 0 && h == 0))
        return false;
    const double longer = std::max(w, h);
    const int shorter = static_cast<int>(kPictureSide * std::min(w, h) / longer);
    // A line still gives a picture one unit across.
    *width = w >= h ? kPictureSide : std::max(shorter, 1);
    *height = w >= h ? std::max(shorter, 1) : kPictureSide;
    return true;
}

void TQ5Layout::RenderClipboard()
{
    QClipboard* system = SystemClipboard();
    if (!system)
        return;
    const QByteArray svg = ClipboardPicture(QString::fromLatin1(kSvg));
    const QByteArray png = ClipboardPicture(QString::fromLatin1(kPng));
    if (svg.isEmpty() && png.isEmpty())
        return;
    auto* data = new QMimeData;
    if (!svg.isEmpty())
        data->setData(QString::fromLatin1(kSvg), svg);
    if (!png.isEmpty())
        data->setData(QString::fromLatin1(kPng), png);
    system->setMimeData(data);
}
