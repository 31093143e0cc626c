// The symbols panel.
#include "app/UnitSymbolsPanel.h"
#include "app/PanelWidgets.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"
#include "components/ShortPaint.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// Builds the symbols panel and runs the commands of its popup menu on the active layout. The
// symbol control remembers the symbol and row the menu was opened for in PopupSymbol and PopupRow.
// UpdateActions sets the menu's state from them as it opens, and the command handlers read them
// again when chosen. Handlers that work on the layout take the symbol through Chosen, which
// accepts it only while the active layout still lists it. Commands that may change the definitions
// then update the control.
TSymbolsPanel* SymbolsPanel = nullptr;

namespace {

// SP_CustomBase is no drawable standard icon, so it serves as the mark for "no icon"; the
// menu-only actions rely on this default.
QAction* MakeAction(QObject* owner, const char* caption, const char* hint, QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    return MakePanelAction(owner, QString::fromUtf8(caption), QString::fromUtf8(hint),
                           icon != QStyle::SP_CustomBase ? QApplication::style()->standardIcon(icon) : QIcon());
}

QToolButton* MakeButton(QWidget* parent, QAction* action)
{
    return MakePanelButton(parent, action, TSymbolsPanel::kButtonWidth, TSymbolsPanel::kButtonHeight);
}

} // namespace

// Builds actions, menu and widgets in that order, because the menu and the buttons take existing
// actions. The sizing at the end needs the symbol control as well as the buttons.
TSymbolsPanel::TSymbolsPanel(QWidget* parent) : TKtFloatingTabWindow(parent)
{
    SymbolsPanel = this;
    setWindowTitle(QStringLiteral("Symbols"));
    setObjectName(QStringLiteral("SymbolsPanel"));

    ShowTree = MakeAction(this, "Show tree", "Show tree", QStyle::SP_FileDialogDetailedView);
    ShowList = MakeAction(this, "Show list", "Show list", QStyle::SP_FileDialogListView);
    ExpandAll = MakeAction(this, "Expand all", "Expand all", QStyle::SP_ArrowDown);
    CollapseAll = MakeAction(this, "Collapse all", "Collapse all", QStyle::SP_ArrowUp);
    // Tree and list are two separate check marks, not an exclusive group. ShowTreeExecute and
    // ShowListExecute keep exactly one of them set.
    ShowTree->setCheckable(true);
    ShowList->setCheckable(true);
    ShowTree->setChecked(true);
    connect(ShowTree, &QAction::triggered, this, [this] { ShowTreeExecute(); });
    connect(ShowList, &QAction::triggered, this, [this] { ShowListExecute(); });
    connect(ExpandAll, &QAction::triggered, this, [this] { ExpandAllExecute(); });
    connect(CollapseAll, &QAction::triggered, this, [this] { CollapseAllExecute(); });

    DefinitionProperties = MakeAction(this, "Properties...", "Properties|Shows symbol definition properties");
    FlattenAllInstances = MakeAction(this, "Flatten all instances",
                                     "Breaks apart all instances of this symbol in the entire layout");
    SelectAllInstances = MakeAction(this, "Select all instances",
                                    "Selects all instances of this symbol inside the currently active symbol");
    Prefix = MakeAction(this, "Add prefix...", "Adds a prefix to the symbol name of the symbol and all sub symbols");
    Suffix = MakeAction(this, "Add suffix...", "Appends a suffix to the symbol name of the symbol and all sub symbols");
    DeleteDefinition = MakeAction(this, "Delete", "Delete|Deletes the symbol definition");
    ActionCopyCIF = MakeAction(this, "CIF", "CIF");
    ActionCopyC = MakeAction(this, "C script", "C script");
    ActionCopyMatlab = MakeAction(this, "Matlab script", "Matlab script");
    ActionCopyLua = MakeAction(this, "Lua script", "Lua script");
    ActionDebugList = MakeAction(this, "Debug list", "Debug list|Lists the internals of the symbol");
    Expand = MakeAction(this, "Expand", "Expand");
    Collapse = MakeAction(this, "Collapse", "Collapse");
    ShowEdited = MakeAction(this, "Highlight edited symbols",
                            "Highlight edited symbols|Highlights edited symbol definitions by using different color "
                            "and italic font ");
    ShowEdited->setCheckable(true);
    ShowEdited->setChecked(true);
    connect(DefinitionProperties, &QAction::triggered, this, [this] { DefinitionPropertiesExecute(); });
    connect(FlattenAllInstances, &QAction::triggered, this, [this] { FlattenAllInstancesExecute(); });
    connect(SelectAllInstances, &QAction::triggered, this, [this] { SelectAllInstancesExecute(); });
    connect(Prefix, &QAction::triggered, this, [this] { PrefixExecute(); });
    connect(Suffix, &QAction::triggered, this, [this] { SuffixExecute(); });
    connect(DeleteDefinition, &QAction::triggered, this, [this] { DeleteDefinitionExecute(); });
    connect(ActionCopyCIF, &QAction::triggered, this, [this] { ActionCopyCIFExecute(); });
    connect(ActionCopyC, &QAction::triggered, this, [this] { ActionCopyCExecute(); });
    connect(ActionCopyMatlab, &QAction::triggered, this, [this] { ActionCopyMatlabExecute(); });
    connect(ActionCopyLua, &QAction::triggered, this, [this] { ActionCopyLuaExecute(); });
    connect(ActionDebugList, &QAction::triggered, this, [this] { ActionDebugListExecute(); });
    connect(Expand, &QAction::triggered, this, [this] { ExpandExecute(); });
    connect(Collapse, &QAction::triggered, this, [this] { CollapseExecute(); });
    connect(ShowEdited, &QAction::triggered, this, [this] { ShowEditedExecute(); });

    TreeviewPopup = new QMenu(this);
    TreeviewPopup->addAction(DefinitionProperties);
    TreeviewPopup->addAction(FlattenAllInstances);
    TreeviewPopup->addAction(SelectAllInstances);
    TreeviewPopup->addAction(Prefix);
    TreeviewPopup->addAction(Suffix);
    TreeviewPopup->addAction(DeleteDefinition);
    TreeviewPopup->addSeparator();
    QMenu* copyAs = TreeviewPopup->addMenu(QStringLiteral("Copy as"));
    copyAs->addAction(ActionCopyCIF);
    copyAs->addAction(ActionCopyC);
    copyAs->addAction(ActionCopyMatlab);
    copyAs->addAction(ActionCopyLua);
    TreeviewPopup->addAction(ActionDebugList);
    // Kept in a member so that UpdateActions can hide it together with Expand; otherwise two
    // separators would meet in list mode.
    ExpandSeparator = TreeviewPopup->addSeparator();
    TreeviewPopup->addAction(Expand);
    TreeviewPopup->addAction(Collapse);
    TreeviewPopup->addSeparator();
    TreeviewPopup->addAction(ShowEdited);
    // Enabling is worked out each time the menu opens, not when the selection or the layout
    // changes, so outside the menu the states can be out of date.
    connect(TreeviewPopup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ButtonPanel = new QWidget(client);
    ButtonPanel->setFixedHeight(kButtonHeight);
    // The filter lets the panel place the buttons on a resize without a subclass for the button
    // row.
    ButtonPanel->installEventFilter(this);
    BtnExpandAll = MakeButton(ButtonPanel, ExpandAll);
    BtnCollapseAll = MakeButton(ButtonPanel, CollapseAll);
    BtnShowTree = MakeButton(ButtonPanel, ShowTree);
    BtnShowList = MakeButton(ButtonPanel, ShowList);
    BtnExpandAll->move(0, 0);
    BtnCollapseAll->move(kButtonWidth, 0);
    layout->addWidget(ButtonPanel);

    // The control's own constructor makes it the panel the layouts reach.
    SymbolPanel = new TQ6SymbolPanel(client);
    SymbolPanel->setObjectName(QStringLiteral("SymbolPanel"));
    SymbolPanel->setMinimumSize(50, 50);
    ScrollBar = new QScrollBar(Qt::Vertical, SymbolPanel);
    ScrollBar->hide();
    HScrollBar = new QScrollBar(Qt::Horizontal, SymbolPanel);
    HScrollBar->setPageStep(10);
    HScrollBar->setSingleStep(17);
    HScrollBar->setFixedHeight(TQ6SymbolPanel::kBarWidth);
    HScrollBar->hide();
    // The bars and the edit box are children of the control, which therefore owns them. It also
    // receives pointers to them through the three setters below.
    TVEditBox = new QLineEdit(SymbolPanel);
    TVEditBox->setObjectName(QStringLiteral("TVEditBox"));
    SymbolPanel->SetScrollBar(ScrollBar);
    SymbolPanel->SetHScrollBar(HScrollBar);
    SymbolPanel->SetEditBox(TVEditBox);
    SymbolPanel->PopupMenu = TreeviewPopup;
    // A double-click on a row of the list opens the definition's properties.
    SymbolPanel->Actions = {DefinitionProperties};
    SymbolPanel->installEventFilter(this);
    layout->addWidget(SymbolPanel, 1);

    setWidget(client);
    // The tree mode must agree with the check mark set on ShowTree above. It also has to be set
    // before ButtonPanelResize, which shows the expand and collapse buttons only in tree mode.
    SymbolPanel->SetTree(true);
    ApplyAppearance();
    ButtonPanelResize();
}

// Clears the global only if it still points here, so that destroying an older panel does not
// unregister a newer one.
TSymbolsPanel::~TSymbolsPanel()
{
    if (SymbolsPanel == this)
        SymbolsPanel = nullptr;
}

// Sets applying_ so that palette or style changes raised by the work itself do not start it again
// through changeEvent. The control's colours are applied first, since the expander images and the
// background use them.
void TSymbolsPanel::ApplyAppearance()
{
    applying_ = true;
    const QPalette pal = palette();
    ApplyPanelColors(SymbolPanel, pal);
    for (int expanded = 0; expanded < 2; ++expanded) {
        QPixmap pixmap(9, 9);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(SymbolPanel->TextColor);
        // With a one pixel pen a rectangle of size 8 covers pixels 0 to 8, which fills the 9 x 9
        // image exactly. The horizontal stroke from 2 to 6 lies on the middle row 4.
        p.drawRect(0, 0, 8, 8);
        p.drawLine(2, 4, 6, 4);
        // Only image 0, for a collapsed node, gets the vertical stroke and becomes a plus; image 1
        // stays a minus. The index therefore reads as the expanded state.
        if (!expanded)
            p.drawLine(4, 2, 4, 6);
        SymbolPanel->TreeImages[expanded] = pixmap;
    }
    FillPanelBackground(widget(), SymbolPanel->BkColor);
    SymbolPanel->update();
    applying_ = false;
}

void TSymbolsPanel::changeEvent(QEvent* event)
{
    TKtFloatingTabWindow::changeEvent(event);
    // The pointer test covers change events that arrive while the constructor has not yet created
    // the control.
    if (!applying_ && SymbolPanel && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        ApplyAppearance();
}

void TSymbolsPanel::closeEvent(QCloseEvent* event)
{
    // Closing only hides the panel.
    event->ignore();
    hide();
    // Called after hide, so the callback already finds the panel hidden. It is optional and
    // skipped when unset.
    if (OnClosed)
        OnClosed();
}

// Handles the button row's resize and the control's wheel. A resize is passed on to the base class
// afterwards, while a wheel event over the control ends here.
bool TSymbolsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ButtonPanel && event->type() == QEvent::Resize)
        ButtonPanelResize();
    if (watched == SymbolPanel && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One notch is 120 units: a delta of 360 gives 3 notches, and a smaller part of a notch is
        // cut off by the integer division.
        const int notches = wheel->angleDelta().y() / 120;
        if (notches != 0)
            HandledWhole(SymbolPanel, [&] { Wheel(wheel->globalPosition().toPoint(), notches); });
        return true;
    }
    return TKtFloatingTabWindow::eventFilter(watched, event);
}

// Scrolls three rows per notch; positive notches go up and are skipped once the first item is 0.
// Returns false only for a point outside the control, so true does not mean that the list moved.
// Three notches down from item 0 request items 3, 6 and 9.
bool TSymbolsPanel::Wheel(QPoint globalPos, int notches)
{
    if (!SymbolPanel->rect().contains(SymbolPanel->mapFromGlobal(globalPos)))
        return false;
    for (int i = 0; i < std::abs(notches); ++i) {
        if (notches < 0)
            SymbolPanel->SetFirstItem(SymbolPanel->FirstItem() + 3);
        else if (SymbolPanel->FirstItem() > 0)
            SymbolPanel->SetFirstItem(SymbolPanel->FirstItem() - 3);
    }
    return true;
}

// Returns null both without an engine and without an active layout, so callers need just one test.
TQ5Layout* TSymbolsPanel::ActiveLayout() const
{
    return Engine ? Engine->GetActiveLayout() : nullptr;
}

// PopupSymbol may have been left over from a symbol deleted since, or from another layout. The
// pointer is therefore only compared with the entries of the active layout's list and not
// dereferenced before it is found there. Null means that there is no layout, no popup symbol or no
// match.
TQ5Symbol* TSymbolsPanel::Chosen() const
{
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* s = SymbolPanel->PopupSymbol;
    if (!layout || !s)
        return nullptr;
    for (TQ5Symbol* t = layout->Symbols; t; t = t->Next)
        if (t == s)
            return s;
    return nullptr;
}

// Asks for a full repaint of the layout's view, and does nothing for a layout that has none.
void TSymbolsPanel::Repaint()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && layout->View)
        layout->View->SetFullRepaint(true);
}

void TSymbolsPanel::ShowTreeExecute()
{
    SymbolPanel->SetTree(true);
    // A click on a checkable action flips its mark before this runs, so clicking the mode already
    // shown would leave both marks off. Setting both explicitly restores the pair.
    ShowTree->setChecked(true);
    ShowList->setChecked(false);
    BtnShowTree->update();
    BtnShowList->update();
    // The expand and collapse buttons depend on the mode as well as on the width, so the row is
    // arranged again although its size is unchanged.
    ButtonPanelResize();
}

void TSymbolsPanel::ShowListExecute()
{
    SymbolPanel->SetTree(false);
    ShowTree->setChecked(false);
    ShowList->setChecked(true);
    BtnShowTree->update();
    BtnShowList->update();
    ButtonPanelResize();
}

void TSymbolsPanel::ButtonPanelResize()
{
    // The mode buttons stick to the right edge, and the other two need two button widths on the
    // left. They fit from four button widths on: the tree button then starts at exactly two.
    // Narrower than that, or in list mode, they are hidden.
    const int width = ButtonPanel->width();
    BtnShowList->move(width - kButtonWidth, 0);
    BtnShowTree->move(width - 2 * kButtonWidth, 0);
    const bool fits = 2 * kButtonWidth <= BtnShowTree->x();
    BtnExpandAll->setVisible(SymbolPanel->Tree() && fits);
    BtnCollapseAll->setVisible(SymbolPanel->Tree() && fits);
}

void TSymbolsPanel::ExpandAllExecute()
{
    SymbolPanel->Expand();
}

void TSymbolsPanel::CollapseAllExecute()
{
    SymbolPanel->Collapse();
}

void TSymbolsPanel::DefinitionPropertiesExecute()
{
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* s = Chosen();
    if (layout && s) {
        // A copy of the name, not a reference, because the properties call may change it. Only a
        // different name leads to an update and a repaint. The symbol must still exist after the
        // call, as its name is read again.
        const std::string name = s->Name;
        layout->SymbolDefinitionProperties(s);
        if (s->Name != name) {
            SymbolPanel->Update();
            Repaint();
        }
    }
    // The popup symbol is dropped whether or not anything was done, so a later command cannot act
    // on it by accident.
    SymbolPanel->PopupSymbol = nullptr;
}

void TSymbolsPanel::FlattenAllInstancesExecute()
{
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* s = Chosen();
    // A symbol with index -1 is left out, matching the menu, which disables the action for it. The
    // layout is told the index, not the pointer.
    if (layout && s && s->Index != -1) {
        const std::string text = "Do you really want to flatten all occurances of the symbol:\n" + s->Name +
                                 "\nin the entire layout?\nThis will also flatten all groups and scripts containing "
                                 "instances of this symbol.\nThis action cannot easily be undone!";
        // Any answer other than yes leaves the layout as it was, but the popup symbol is still
        // dropped below.
        if (ShowQ6Message(text, mtYesNo) == mrYes) {
            layout->FlattenInstances(s->Index);
            SymbolPanel->Update();
        }
    }
    SymbolPanel->PopupSymbol = nullptr;
}

void TSymbolsPanel::SelectAllInstancesExecute()
{
    TQ5Layout* layout = ActiveLayout();
    // Hands the index to the layout, which does the selecting. The definitions stay the same, so
    // the control needs no update.
    if (TQ5Symbol* s = Chosen(); layout && s)
        layout->SelectInstances(s->Index);
    SymbolPanel->PopupSymbol = nullptr;
}

void TSymbolsPanel::PrefixExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (TQ5Symbol* s = Chosen(); layout && s) {
        // The layout carries out the renaming. The control is updated in any case, because no
        // result says whether a name changed.
        layout->AddPrefix(s);
        SymbolPanel->Update();
    }
    SymbolPanel->PopupSymbol = nullptr;
}

void TSymbolsPanel::SuffixExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (TQ5Symbol* s = Chosen(); layout && s) {
        layout->AddSuffix(s);
        SymbolPanel->Update();
    }
    SymbolPanel->PopupSymbol = nullptr;
}

void TSymbolsPanel::DeleteDefinitionExecute()
{
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* s = Chosen();
    if (layout && s) {
        // Checked again here although UpdateActions disables the action, since the action can be
        // triggered without the menu having just opened. A symbol still called by others gets a
        // message instead of the question.
        if (!layout->CanDeleteDefinition(s)) {
            ShowMessage(u"This symbol is called by other symbols and cannot be deleted.");
        } else if (ShowQ6Message("Do you really want to delete the definition of: " + s->Name +
                                     "?\nThis action cannot be undone!",
                                 mtYesNo) == mrYes) {
            // The active symbol must not be the one deleted, so the list first selects a
            // neighbour: the row above, or row 1 if the popup row is 0. Popup row 5 selects row 4.
            if (s == layout->GetActiveSymbol()) {
                const int row = SymbolPanel->PopupRow;
                SymbolPanel->SelectSymbolInList(row < 1 ? 1 : row - 1);
            }
            layout->DeleteSymbolDefinition(s->Index);
            SymbolPanel->Update();
            Repaint();
        }
    }
    // After a deletion this pointer would refer to a symbol that is gone, so it must not be kept.
    SymbolPanel->PopupSymbol = nullptr;
}

// Works on the row alone and needs no layout, because it changes only how the tree is shown. The
// popup symbol merely tells that a row was chosen, and it is kept afterwards.
void TSymbolsPanel::ExpandExecute()
{
    if (SymbolPanel->PopupSymbol)
        SymbolPanel->ExpandSubtree(SymbolPanel->PopupRow);
}

void TSymbolsPanel::CollapseExecute()
{
    if (SymbolPanel->PopupSymbol)
        SymbolPanel->CollapseSubtree(SymbolPanel->PopupRow);
}

// Like the other copy commands and the debug list, this reads the symbol without changing it, so
// there is no update and the popup symbol stays set. Chosen is tested before the layout gets its
// result.
void TSymbolsPanel::ActionCopyCIFExecute()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && Chosen())
        layout->CopyAsCIF(Chosen());
}

void TSymbolsPanel::ActionCopyCExecute()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && Chosen())
        layout->CopyAsC(Chosen());
}

void TSymbolsPanel::ActionCopyMatlabExecute()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && Chosen())
        layout->CopyAsMatlab(Chosen());
}

void TSymbolsPanel::ActionCopyLuaExecute()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && Chosen())
        layout->CopyAsLua(Chosen());
}

void TSymbolsPanel::ActionDebugListExecute()
{
    if (TQ5Layout* layout = ActiveLayout(); layout && Chosen())
        layout->DebugList(Chosen());
}

void TSymbolsPanel::ShowEditedExecute()
{
    // The control holds the actual setting. It is flipped there and the check mark is copied back,
    // so the two agree even if the mark was different before the click.
    SymbolPanel->SetShowEdited(!SymbolPanel->ShowEdited());
    ShowEdited->setChecked(SymbolPanel->ShowEdited());
}

// Sets the menu's state for the popup symbol. Chosen returns a symbol only when there is an active
// layout, so each use of layout behind a test of s has a valid pointer.
void TSymbolsPanel::UpdateActions()
{
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* s = Chosen();
    const bool tree = SymbolPanel->Tree();
    FlattenAllInstances->setEnabled(s && s->Index != -1);
    // Instances are selected inside the active symbol, so the action is off when that very symbol
    // is the one chosen.
    SelectAllInstances->setEnabled(s && s->Index != -1 && s != layout->GetActiveSymbol());
    Prefix->setEnabled(s != nullptr);
    Suffix->setEnabled(s != nullptr);
    ActionDebugList->setEnabled(s != nullptr);
    // Deleting is offered in list mode only, while the expand commands below need tree mode and a
    // chosen symbol.
    DeleteDefinition->setVisible(!tree);
    DeleteDefinition->setEnabled(!tree && s && layout->CanDeleteDefinition(s));
    const bool treeChoice = tree && s;
    Expand->setVisible(treeChoice);
    Collapse->setVisible(treeChoice);
    // The subtree queries come after the tests in treeChoice, so they are not asked with a null
    // symbol or in list mode.
    Expand->setEnabled(treeChoice && SymbolPanel->CanExpandSubtree(s, SymbolPanel->PopupRow));
    Collapse->setEnabled(treeChoice && SymbolPanel->CanCollapseSubtree(s, SymbolPanel->PopupRow));
    ExpandSeparator->setVisible(Expand->isVisible());
    ShowEdited->setChecked(SymbolPanel->ShowEdited());
}
