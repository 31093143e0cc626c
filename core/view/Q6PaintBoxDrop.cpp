// Symbols dragged into the view: from the symbol panel, the layout's own
// tree or the tree of the open libraries.
#include "core/view/Q6PaintBox.h"

#include "components/ShortPaint.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorObject.h"
#include "core/view/Q6SymbolPanel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

TQ5Symbol* TQ6PaintBox::DraggedSymbol(const QObject* source) const
{
    if (!source || !Layout)
        return nullptr;
    if (source == Layout->SymbolTreeView) {
        const QTreeWidgetItem* item = Layout->SymbolTreeView->currentItem();
        return item ? Layout->FindSymbol(item->text(0).toStdString()) : nullptr;
    }
    if (const auto* panel = dynamic_cast<const TQ6SymbolPanel*>(source))
        return panel->DragSymbol;
    TQ5LibraryManager* manager = Engine ? Engine->LibraryManager : nullptr;
    if (manager && source == manager->GetTreeView())
        return manager->GetSelectedSymbol();
    return nullptr;
}

namespace {

bool IsOpenLibrary(const TQ5Layout* layout)
{
    const TQ5LibraryManager* manager = Engine ? Engine->LibraryManager : nullptr;
    for (int i = 0; manager && layout && i < manager->GetNumLibs(); ++i)
        if (manager->GetLibrary(i) == layout)
            return true;
    return false;
}

// A script object of the symbol that was never run: its objects are made
// when the symbol is first placed.
bool HasUnrunScript(const TQ5Symbol* symbol)
{
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okScript && static_cast<const TDpScript*>(r)->GetScriptKind() != skText &&
            r->NumObjects() == 0)
            return true;
    return false;
}

} // namespace

TVorObject* TQ6PaintBox::DropSymbol(TQ5Symbol* symbol, QPoint pixel)
{
    if (!symbol || !Layout)
        return nullptr;
    TQ5Layout* library = symbol->Layout;
    if (library != Layout && IsOpenLibrary(library) && HasUnrunScript(symbol)) {
        // The runs' output goes to the window the symbol is dropped into.
        library->OnMessage = Layout->OnMessage;
        symbol->RerunAllScripts();
        library->OnMessage = nullptr;
    }
    PressWorld[0] = DPtoX(pixel.x());
    PressWorld[1] = DPtoY(pixel.y());
    SnappedPress[0] = PressWorld[0];
    SnappedPress[1] = PressWorld[1];
    Snap(PressWorld[0], PressWorld[1], SnappedPress[0], SnappedPress[1]);
    TQ5Symbol* placed = Layout->InsertDroppedSymbol(symbol);
    TQ5Symbol* active = Layout->GetActiveSymbol();
    if (!placed || !active)
        return nullptr;
    if (CurrentSymbolPanel)
        CurrentSymbolPanel->BeforeSubtreeChange(active);
    const TStored instance = active->InsertSymbolInstance(placed->Index, SnappedPress[0], SnappedPress[1]);
    if (CurrentSymbolPanel)
        CurrentSymbolPanel->AfterSubtreeChange(active, placed != symbol ? placed : nullptr);
    SetFullRepaint(true);
    ShowStoreCause(instance);
    return instance.Record();
}

bool TQ6PaintBox::DragOver(const QObject* source, QPoint pixel)
{
    if (Engine && !Engine->GetActiveView()) {
        // The window under the drag is the current one: its view takes over.
        QWidget* owner = parentWidget();
        while (owner && !qobject_cast<QMdiSubWindow*>(owner))
            owner = owner->parentWidget();
        auto* window = qobject_cast<QMdiSubWindow*>(owner);
        if (window && window->mdiArea() && window->mdiArea()->currentSubWindow() == window)
            Engine->SetActiveView(this);
        if (!Engine->GetActiveView()) {
            // A drop now would land in a window the panels do not show.
            ShowStatusInfo(u"No active layout window!");
            return false;
        }
    }
    TQ5Symbol* symbol = DraggedSymbol(source);
    if (!symbol)
        return false;
    std::string text = symbol->Name;
    if (symbol->Layout != Layout && symbol->Layout)
        text = symbol->Layout->FileName.substr(symbol->Layout->FileName.find_last_of('/') + 1) + " - " + text;
    ShowStatusInfo(QString::fromStdString(text).toStdU16String().c_str());
    // The coordinates follow the drop point as they follow the pointer.
    MouseWorld[0] = SnappedMouse[0] = DPtoX(pixel.x());
    MouseWorld[1] = SnappedMouse[1] = DPtoY(pixel.y());
    Snap(MouseWorld[0], MouseWorld[1], SnappedMouse[0], SnappedMouse[1]);
    ShowCoordinateTexts();
    update();
    return true;
}

// A drag short of memory is refused; a drop short of memory drops nothing
// more.
void TQ6PaintBox::dragEnterEvent(QDragEnterEvent* event)
{
    bool over = false;
    if (HandledWhole(this, [&] { over = DragOver(event->source(), event->position().toPoint()); }) && over)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TQ6PaintBox::dragMoveEvent(QDragMoveEvent* event)
{
    bool over = false;
    if (HandledWhole(this, [&] { over = DragOver(event->source(), event->position().toPoint()); }) && over)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TQ6PaintBox::dropEvent(QDropEvent* event)
{
    TQ5Symbol* symbol = DraggedSymbol(event->source());
    if (!symbol) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    HandledWhole(this, [&] { DropSymbol(symbol, event->position().toPoint()); });
}
