// The objects panel.
#include "app/UnitObjectsPanel.h"
#include "app/PanelWidgets.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/view/Q6ObjectPanel.h"
#include "components/ShortPaint.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// Builds the objects panel and carries its settings to the active layout. The check marks of the
// kind actions become a filter, and ApplyFilter hands it over together with the three option
// marks. Rows travel the other way: scrolling, the wheel and a timer all end in
// ObjectViewPanelPosChange, which asks the layout to fill the list. Both directions go through
// ShownLayout, so nothing happens unless the active layout has this panel's control as its
// ObjectView.
TObjectsPanel* ObjectsPanel = nullptr;

namespace {

// Ties one kind button to its place in the filter and its picture, which are numbered
// independently: "Text" is button 9 and image 9 but filter place 28, and "Comments" is button 18,
// place 6, image 24. A place must stay below 32, because Filter sets the last entry itself.
struct KindButton {
    const char* name;
    int place;   // in the filter
    int image;   // kind image
};

// In the order of the buttons.
constexpr KindButton kKinds[TObjectsPanel::kNumKinds] = {
    {"Rectangles", 17, 0}, {"Boxes", 18, 1},        {"Trapezoids", 19, 2}, {"Regular polygons", 20, 3},
    {"Polygons", 21, 4},   {"Wires", 22, 5},        {"Circles", 23, 6},    {"Arcs", 24, 7},
    {"ArcWires", 25, 8},   {"Text", 28, 9},         {"Scripts", 27, 10},   {"Groups", 2, 11},
    {"Symbols", 4, 12},    {"Arrays", 5, 13},       {"Measurements", 0, 14}, {"Snapnodes", 26, 15},
    {"Parameters", 1, 16}, {"Bitmaps", 3, 17},      {"Comments", 6, 24},
};

QAction* MakeAction(QObject* owner, const QString& caption, const QString& hint, const QIcon& icon = {})
{
    return MakePanelAction(owner, caption, hint, icon);
}

QToolButton* MakeButton(QWidget* parent, QAction* action)
{
    return MakePanelButton(parent, action, TObjectsPanel::kButtonSize, TObjectsPanel::kButtonSize);
}

} // namespace

// Creates the actions first, then the widgets that use them, and places the buttons at the end,
// once all of them exist.
TObjectsPanel::TObjectsPanel(QWidget* parent) : TKtFloatingTabWindow(parent)
{
    ObjectsPanel = this;
    setWindowTitle(QStringLiteral("Objects"));
    setObjectName(QStringLiteral("ObjectsPanel"));
    QStyle* style = QApplication::style();

    ActShowAll = MakeAction(this, QStringLiteral("Show all"), QStringLiteral("Show all"),
                            style->standardIcon(QStyle::SP_DialogYesButton));
    ActHideAll = MakeAction(this, QStringLiteral("Hide all"), QStringLiteral("Hide all"),
                            style->standardIcon(QStyle::SP_DialogNoButton));
    ActNumbers = MakeAction(this, QStringLiteral("Show numbers"), QStringLiteral("Show numbers"),
                            style->standardIcon(QStyle::SP_FileDialogDetailedView));
    ActSubObjects = MakeAction(this, QStringLiteral("Show subobjects"), QStringLiteral("Show subobjects"),
                               style->standardIcon(QStyle::SP_FileDialogListView));
    ActOnlyVisible = MakeAction(this, QStringLiteral("Show only visible objects"),
                                QStringLiteral("Show only visible objects"), style->standardIcon(QStyle::SP_DesktopIcon));
    ActLinkPB = MakeAction(this, QStringLiteral("Apply to layout window"), QStringLiteral("Apply to layout window"),
                           style->standardIcon(QStyle::SP_ArrowRight));
    for (QAction* a : {ActNumbers, ActSubObjects, ActOnlyVisible, ActLinkPB})
        a->setCheckable(true);
    // These two marks match the starting state: SetShowNumbers(true) below agrees with the first,
    // and ApplyFilter reads the second when it runs.
    ActNumbers->setChecked(true);
    ActSubObjects->setChecked(true);
    connect(ActShowAll, &QAction::triggered, this, [this] { ActShowAllExecute(); });
    connect(ActHideAll, &QAction::triggered, this, [this] { ActHideAllExecute(); });
    connect(ActNumbers, &QAction::triggered, this, [this] { ActNumbersExecute(); });
    // These three options have no handler of their own. ApplyFilter reads their marks afresh on
    // each call, as it does for the kind buttons.
    for (QAction* a : {ActSubObjects, ActOnlyVisible, ActLinkPB})
        connect(a, &QAction::triggered, this, [this] { ApplyFilter(); });

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ButtonPanel = new QWidget(client);
    ButtonPanel->setFixedHeight(kButtonSize + 1);
    ButtonPanel->installEventFilter(this);
    BtnShowAll = MakeButton(ButtonPanel, ActShowAll);
    BtnHideAll = MakeButton(ButtonPanel, ActHideAll);
    BtnNumbers = MakeButton(ButtonPanel, ActNumbers);
    BtnSubObjects = MakeButton(ButtonPanel, ActSubObjects);
    BtnVisible = MakeButton(ButtonPanel, ActOnlyVisible);
    BtnLinkToPB = MakeButton(ButtonPanel, ActLinkPB);
    BtnShowAll->move(0, 0);
    BtnHideAll->move(kButtonSize, 0);
    layout->addWidget(ButtonPanel);

    ShowHidePanel = new QWidget(client);
    ShowHidePanel->installEventFilter(this);
    // The table's image numbers index this vector directly, so it must hold at least 25 pictures
    // for "Comments" with image 24.
    const std::vector<QPixmap> images = TQ6ObjectPanel::MakeKindImages(palette().color(QPalette::ButtonText));
    for (const KindButton& k : kKinds) {
        QAction* a = MakeAction(this, QString::fromLatin1(k.name), QString::fromLatin1(k.name),
                                QIcon(images[static_cast<size_t>(k.image)]));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, [this] { ApplyFilter(); });
        // Actions and buttons are appended in table order. Filter relies on KindActions[i]
        // belonging to kKinds[i], so neither vector may be sorted or have entries inserted
        // elsewhere.
        KindActions.push_back(a);
        KindButtons.push_back(MakeButton(ShowHidePanel, a));
    }
    layout->addWidget(ShowHidePanel);

    ObjectViewPanel = new TQ6ObjectPanel(client);
    ObjectViewPanel->setObjectName(QStringLiteral("ObjectViewPanel"));
    ObjectViewPanel->setMinimumSize(50, 50);
    ScrollBar = new QScrollBar(Qt::Vertical, ObjectViewPanel);
    ObjectViewPanel->SetScrollBar(ScrollBar);
    ObjectViewPanel->SetShowNumbers(true);
    // A changed position does not fill rows by itself here; the callback asks the layout to do it.
    ObjectViewPanel->OnPosChange = [this](QObject*, int) { ObjectViewPanelPosChange(); };
    ObjectViewPanel->installEventFilter(this);
    layout->addWidget(ObjectViewPanel, 1);

    // ApplyAppearance passes widget() on for the background, so the client must be set before it
    // is called.
    setWidget(client);
    ApplyAppearance();
    ButtonPanelResize();
    ShowHidePanelResize();

    // Edits of the active symbol reach the list at the next tick.
    auto* timer = new QTimer(this);
    timer->setInterval(250);
    // A tick refills the list only when this panel is shown for the active layout, no update is
    // running and the rows are out of date. Otherwise it costs three checks.
    connect(timer, &QTimer::timeout, this, [this] {
        if (ShownLayout() && !ObjectViewPanel->Updating() && !ObjectViewPanel->RowsCurrent())
            TickedWhole([this] { ObjectViewPanelPosChange(); });
    });
    timer->start();
}

// The layout may outlive the panel, so its pointer to the control is cleared before the base
// classes destroy the child widgets. The global is reset only if it still names this panel, which
// leaves a later panel registered.
TObjectsPanel::~TObjectsPanel()
{
    if (Engine)
        if (TQ5Layout* layout = Engine->GetActiveLayout(); layout && layout->ObjectView == ObjectViewPanel)
            layout->ObjectView = nullptr;
    if (ObjectsPanel == this)
        ObjectsPanel = nullptr;
}

// While applying_ is set, changeEvent ignores palette and style changes raised from inside this
// method, which would otherwise start it again. ApplyPanelColors comes first because the kind
// images and the background read the control's colours afterwards.
void TObjectsPanel::ApplyAppearance()
{
    applying_ = true;
    const QPalette pal = palette();
    ApplyPanelColors(ObjectViewPanel, pal);
    ObjectViewPanel->ObjectImages = TQ6ObjectPanel::MakeKindImages(ObjectViewPanel->TextColor);
    FillPanelBackground(widget(), ObjectViewPanel->BkColor);
    ObjectViewPanel->update();
    applying_ = false;
}

void TObjectsPanel::changeEvent(QEvent* event)
{
    // The base class handles the event first. Change events can already arrive during
    // construction, for instance for the window title, hence the test for a control that does not
    // exist yet.
    TKtFloatingTabWindow::changeEvent(event);
    if (!applying_ && ObjectViewPanel &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        ApplyAppearance();
}

void TObjectsPanel::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window alive, so the control, its check marks and the global
    // pointer survive until the panel is shown again.
    event->ignore();
    hide();
}

// Returns the active layout only if its list is this panel's control, and null without an engine,
// without an active layout or when the layout uses another control.
TQ5Layout* TObjectsPanel::ShownLayout() const
{
    TQ5Layout* layout = Engine ? Engine->GetActiveLayout() : nullptr;
    return layout && layout->ObjectView == ObjectViewPanel ? layout : nullptr;
}

std::array<bool, 33> TObjectsPanel::Filter() const
{
    std::array<bool, 33> filter;
    // Places without a button stay true, so objects filed there cannot be switched off from this
    // panel. The entry at 32 is fixed to false. With only "Wires" unchecked, place 22 and entry 32
    // are false and the rest true.
    filter.fill(true);
    filter[32] = false;
    for (int i = 0; i < kNumKinds; ++i)
        filter[static_cast<size_t>(kKinds[i].place)] = KindActions[static_cast<size_t>(i)]->isChecked();
    return filter;
}

void TObjectsPanel::ApplyFilter()
{
    TQ5Layout* layout = ShownLayout();
    if (!layout)
        return;
    const std::array<bool, 33> filter = Filter();
    layout->ShowObjects(filter.data(), ActSubObjects->isChecked(), ActOnlyVisible->isChecked(), ActLinkPB->isChecked());
}

void TObjectsPanel::ActShowAllExecute()
{
    // setChecked does not emit triggered, so the loop does not call ApplyFilter once per kind; the
    // single call below hands over the finished filter.
    for (QAction* a : KindActions)
        a->setChecked(true);
    ApplyFilter();
    ShowHidePanel->update();
}

void TObjectsPanel::ActHideAllExecute()
{
    for (QAction* a : KindActions)
        a->setChecked(false);
    ApplyFilter();
    ShowHidePanel->update();
}

void TObjectsPanel::ActNumbersExecute()
{
    ObjectViewPanel->SetShowNumbers(ActNumbers->isChecked());
}

void TObjectsPanel::ObjectViewPanelPosChange()
{
    if (TQ5Layout* layout = ShownLayout())
        layout->FillObjectView(-1);
}

// Moves the list three rows per notch, down for negative notches and up for positive ones, and
// returns false if the point lies outside the control. Two notches down from row 10 request row
// 13, then row 16. At row 0 upward notches are skipped, but the rows are still refilled.
bool TObjectsPanel::Wheel(QPoint globalPos, int notches)
{
    if (!ObjectViewPanel->rect().contains(ObjectViewPanel->mapFromGlobal(globalPos)))
        return false;
    for (int i = 0; i < std::abs(notches); ++i) {
        if (notches < 0)
            ObjectViewPanel->SetTopObjectIndex(ObjectViewPanel->TopObjectIndex() + 3);
        else if (ObjectViewPanel->TopObjectIndex() >= 1)
            ObjectViewPanel->SetTopObjectIndex(ObjectViewPanel->TopObjectIndex() - 3);
    }
    ObjectViewPanelPosChange();
    return true;
}

bool TObjectsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ButtonPanel && event->type() == QEvent::Resize)
        ButtonPanelResize();
    if (watched == ShowHidePanel && event->type() == QEvent::Resize)
        ShowHidePanelResize();
    if (watched == ObjectViewPanel && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A wheel step is 120 units, so a delta of -240 gives -2 notches. Returning true below
        // keeps the event from the control's own wheel handling, even when the result is 0.
        const int notches = wheel->angleDelta().y() / 120;
        if (notches != 0)
            HandledWhole(ObjectViewPanel, [&] { Wheel(wheel->globalPosition().toPoint(), notches); });
        return true;
    }
    return TKtFloatingTabWindow::eventFilter(watched, event);
}

void TObjectsPanel::ButtonPanelResize()
{
    // Works from the right edge leftwards, so BtnNumbers ends up leftmost of the four. At a width
    // of 200 they stand at 177, 154, 131 and 108. The two left buttons need 46 pixels, so they
    // disappear when the row is narrower than 138.
    int x = ButtonPanel->width();
    for (QToolButton* b : {BtnLinkToPB, BtnVisible, BtnSubObjects, BtnNumbers}) {
        x -= kButtonSize;
        b->move(x, 0);
    }
    const bool overlap = BtnNumbers->x() < BtnHideAll->x() + kButtonSize;
    BtnShowAll->setVisible(!overlap);
    BtnHideAll->setVisible(!overlap);
}

void TObjectsPanel::ShowHidePanelResize()
{
    // At least four buttons share a row, even if the panel is too narrow to show them. A width of
    // 200 gives 8 per row and, rounded up, 3 rows for 19 kinds, which makes a height of 69.
    const int perRow = std::max(4, ShowHidePanel->width() / kButtonSize);
    for (size_t i = 0; i < KindButtons.size(); ++i)
        KindButtons[i]->move(static_cast<int>(i % perRow) * kButtonSize, static_cast<int>(i / perRow) * kButtonSize);
    const int rows = (kNumKinds + perRow - 1) / perRow;
    // A new height raises another resize event, which leads back here through eventFilter. The
    // comparison ends that round, since an unchanged width gives the same number of rows.
    if (ShowHidePanel->height() != rows * kButtonSize)
        ShowHidePanel->setFixedHeight(rows * kButtonSize);
}
