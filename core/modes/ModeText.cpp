#include "core/modes/ModeText.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"

#include <QString>

#include <string>

void TModePlace::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (RightClick())
        OpenMenu(x, y);
}

void TModePlace::Start()
{
    ActionSymbol = GetActiveSymbol();
    if (ActionSymbol)
        ActionSymbol->RemoveSelectionForDrawing(View);
}

void TModePlace::Change()
{
    if (!RightHeld())
        IdleStatus();
}

bool TModePlace::MayPlace() const
{
    return View && ActionActive() && HasLayer();
}

// ---------------------------------------------------------------- text

TModeText::TModeText(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModePlace(handler, view, emText, okScript, u"Insert text...")
{
}

void TModeText::End()
{
    if (!MayPlace())
        return;
    Handler->ResumeMode = -1;
    std::string text;
    if (!ShowQ6InputDlg(&text, u"Insert text...", u"Enter text:", 233) || text.empty())
        return;
    TVorMatrix m;
    m.Rotate(0, 0, Engine ? Engine->TextAngle : 0.0);
    m.dx += View->SnappedRelease[0];
    m.dy += View->SnappedRelease[1];
    ActionSymbol->UndoList->NewOperation();
    const std::u16string t = QString::fromStdString(text).toStdU16String();
    // A text that could not be stored has said why.
    TVorObject* added =
        ActionSymbol->AddText(t.c_str(), Engine ? static_cast<int32_t>(Engine->TextHeight) : 2000000,
                              Engine ? &Engine->TextFont : nullptr, &m, 0, LayerId())
            .Record();
    if (!added)
        ActionSymbol->UndoList->DropEmptyOperation();
    ActionSymbol->SelectAndDrawNewObject(added, View);
}

// ---------------------------------------------------------------- comment

TModeComment::TModeComment(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModePlace(handler, view, emComment, okComment, u"Insert comment...")
{
}

void TModeComment::End()
{
    if (!MayPlace())
        return;
    Handler->ResumeMode = -1;
    // Kept for the process: the next comment opens with this one's date.
    static CommentSettings settings;
    settings.PositionX = View->SnappedRelease[0];
    settings.PositionY = View->SnappedRelease[1];
    settings.Author = Engine ? Engine->AuthorName : std::string();
    settings.Text.clear();
    if (!DoCommentDlg(&settings))
        return;
    if (Engine)
        Engine->AuthorName = settings.Author;
    ActionSymbol->UndoList->NewOperation();
    const std::u16string author = QString::fromStdString(settings.Author).toStdU16String();
    const std::u16string text = QString::fromStdString(settings.Text).toStdU16String();
    const TStored answer =
        ActionSymbol->AddComment(settings.PositionX, settings.PositionY, settings.DateTime, author.c_str(), text.c_str());
    TVorObject* added = answer.Record();
    if (!added) {
        ActionSymbol->UndoList->DropEmptyOperation();
        ShowStoreCause(answer);
    }
    ActionSymbol->SelectAndDrawNewObject(added, View);
}
