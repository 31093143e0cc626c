/*
 * Manages the docks at the edges of a main window: their toolbars, the tabbed panels at the sides
 * and the status line at the bottom. The docks share one list, through which toolbars are found
 * and handed from dock to dock. Qt moves strips and panels by itself when the user drags them, so
 * SyncToolBars brings the toolbar lists up to date before they are read, and PanelMoved does the
 * same for a side panel. The status setters remember what they last showed and return early when
 * nothing has changed.
 */
#include "components/KtDockPanel.h"

#include "components/KtFloatingTabWindow.h"
#include "components/KtFloatingToolWindow.h"
#include "components/KtToolBar.h"
#include "components/ShortPaint.h"
#include "foundation/KtNumberText.h"

#include <QChildEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>

#include <algorithm>
#include <climits>

namespace {

// Made on first use, so a dock can register whatever the order in which static objects are set up.
// The list does not own the docks.
std::vector<TKtDockPanel*>& Docks()
{
    static std::vector<TKtDockPanel*> docks;
    return docks;
}

Qt::ToolBarArea ToolBarAreaOf(TKtDockAlign align)
{
    switch (align) {
    case TKtDockAlign::Left:
        return Qt::LeftToolBarArea;
    case TKtDockAlign::Right:
        return Qt::RightToolBarArea;
    case TKtDockAlign::Bottom:
        return Qt::BottomToolBarArea;
    default:
        return Qt::TopToolBarArea;
    }
}

// Anything but Right counts as left, so callers rule out the horizontal docks first.
Qt::DockWidgetArea DockAreaOf(TKtDockAlign align)
{
    return align == TKtDockAlign::Right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
}

// Keeps at most size - 1 bytes: a size of 24 leaves 23, and a size of 0 or less leaves nothing.
std::string Cut(std::string text, int size)
{
    const std::size_t room = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
    if (text.size() > room)
        text.resize(room);
    return text;
}

} // namespace

TKtDockPanel::TKtDockPanel(QMainWindow* window, TKtDockAlign align) : QObject(window), window_(window), align_(align)
{
    Docks().push_back(this);
    if (align_ == TKtDockAlign::Bottom)
        CreateStatusLine();
    // The tab bars of docked panels are the window's, made as it needs them.
    if (!Horizontal())
        window_->installEventFilter(this);
}

// Waits for ChildPolished because a child is fully constructed by then; when it is merely added,
// the cast to QTabBar could still fail. The event is watched, not consumed.
bool TKtDockPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The panels' titles are read whole: the dock is made as wide as its
    // tabs rather than cutting them to "Lay...".
    if (watched == window_ && event->type() == QEvent::ChildPolished)
        if (auto* tabs = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(event)->child())) {
            tabs->setElideMode(Qt::ElideNone);
            tabs->setUsesScrollButtons(false);
        }
    return QObject::eventFilter(watched, event);
}

TKtDockPanel::~TKtDockPanel()
{
    auto& docks = Docks();
    // Leaves the shared list before the toolbars are destroyed, so that a search through the docks
    // during their destruction does not reach this one.
    docks.erase(std::remove(docks.begin(), docks.end(), this), docks.end());
    toolBars_.clear();
}

const std::vector<TKtDockPanel*>& TKtDockPanel::DockList() { return Docks(); }

void TKtDockPanel::SetButtonSize(int width, int height)
{
    buttonWidth_ = width;
    buttonHeight_ = height;
    for (auto& toolBar : toolBars_) {
        if (toolBar->panel_)
            toolBar->panel_->SetButtonSize(width, height);
    }
}

TKtToolBarPanel* TKtDockPanel::AddToolBar(const std::string& name)
{
    auto toolBar = std::make_unique<TKtToolBarPanel>(this, name);
    // Taken before the move below, which empties the unique_ptr. The dock owns the item; callers
    // get a plain pointer.
    TKtToolBarPanel* item = toolBar.get();
    toolBars_.push_back(std::move(toolBar));
    item->panel_->SetButtonSize(buttonWidth_, buttonHeight_);
    window_->addToolBar(ToolBarAreaOf(align_), item->panel_);
    return item;
}

void TKtDockPanel::DeleteToolBar(TKtToolBarPanel* toolBar)
{
    // Null when this dock does not hold the toolbar, and then nothing happens. From here on the
    // item is owned by this function, so an item without a strip is destroyed on return.
    std::unique_ptr<TKtToolBarPanel> item = Release(toolBar);
    if (!item)
        return;
    TKtButtonPanel* panel = item->panel_;
    if (!panel)
        return;
    if (TKtFloatingToolWindow* floating = panel->FloatingWindow()) {
        floating->hide();
        floating->deleteLater();
    }
    panel->hide();
    // The strip takes the item along when it goes, so that a handler of one
    // of its buttons still finds both alive until it has returned.
    panel->ownedToolBar_ = std::move(item);
    panel->deleteLater();
}

std::vector<TKtToolBarPanel*> TKtDockPanel::ToolBars()
{
    SyncToolBars();
    std::vector<TKtToolBarPanel*> list;
    for (auto& toolBar : toolBars_)
        list.push_back(toolBar.get());
    return list;
}

// Searches all docks, not only this one, and returns the first toolbar with the name.
TKtToolBarPanel* TKtDockPanel::GetToolBar(const std::string& name) const
{
    SyncToolBars();
    for (TKtDockPanel* dock : Docks()) {
        for (auto& toolBar : dock->toolBars_) {
            if (toolBar->Name() == name)
                return toolBar.get();
        }
    }
    return nullptr;
}

TKtButtonPanel* GetKtToolBar(const std::string& name)
{
    const auto& docks = TKtDockPanel::DockList();
    if (docks.empty())
        return nullptr;
    // Asking the first dock is enough, since GetToolBar looks through every dock.
    TKtToolBarPanel* toolBar = docks.front()->GetToolBar(name);
    return toolBar ? toolBar->Panel() : nullptr;
}

int TKtDockPanel::GetNumVisiblePanels()
{
    SyncToolBars();
    return static_cast<int>(std::count_if(toolBars_.begin(), toolBars_.end(), [](const auto& t) { return t->Visible(); }));
}

bool TKtDockPanel::IsVisible()
{
    // The bottom dock carries the status line and so counts as visible even without toolbars.
    if (align_ == TKtDockAlign::Bottom || GetNumVisiblePanels() > 0)
        return true;
    // Tests isHidden rather than isVisible, so that a panel counts even while the main window
    // itself is not shown. Entries can be null.
    return std::any_of(tabPanels_.begin(), tabPanels_.end(), [](const auto& p) { return p && !p->isHidden(); });
}

// Hands each docked toolbar to the dock whose edge Qt now reports for it. Floating toolbars stay
// with the dock they have, and so does one at an edge for which its window has no dock.
void TKtDockPanel::SyncToolBars()
{
    for (TKtDockPanel* dock : Docks()) {
        for (std::size_t i = 0; i < dock->toolBars_.size();) {
            TKtToolBarPanel* item = dock->toolBars_[i].get();
            const Qt::ToolBarArea area = item->panel_ && !item->IsFloating() ? dock->window_->toolBarArea(item->panel_) : Qt::NoToolBarArea;
            TKtDockPanel* target = nullptr;
            if (area != Qt::NoToolBarArea && area != ToolBarAreaOf(dock->align_)) {
                for (TKtDockPanel* other : Docks()) {
                    if (other->window_ == dock->window_ && ToolBarAreaOf(other->align_) == area) {
                        target = other;
                        break;
                    }
                }
            }
            if (!target) {
                ++i;
                continue;
            }
            // The item pointer stays valid, as only the ownership moves. The index is not
            // advanced, because Release closes the gap and the next toolbar now stands at i.
            target->toolBars_.push_back(dock->Release(item));
            item->dock_ = target;
            item->panel_->SetButtonSize(target->buttonWidth_, target->buttonHeight_);
        }
    }
}

// Gives up ownership without destroying the item, or returns null when it is not in this dock. The
// item's dock_ still names the old dock until the caller changes it.
std::unique_ptr<TKtToolBarPanel> TKtDockPanel::Release(TKtToolBarPanel* toolBar)
{
    for (auto it = toolBars_.begin(); it != toolBars_.end(); ++it) {
        if (it->get() == toolBar) {
            std::unique_ptr<TKtToolBarPanel> item = std::move(*it);
            toolBars_.erase(it);
            return item;
        }
    }
    return nullptr;
}

namespace {

// The strips of a dock that take part in its layout, with their positions
// along the dock in window pixels.
struct Placed {
    TKtButtonPanel* panel;
    int along;
};

} // namespace

static std::vector<Placed> PlacedStrips(QMainWindow* window, const std::vector<std::unique_ptr<TKtToolBarPanel>>& toolBars, bool horizontal)
{
    // Carries out any pending layout first; otherwise the positions read below could be those from
    // before the last change.
    if (window->layout())
        window->layout()->activate();
    std::vector<Placed> placed;
    for (const auto& toolBar : toolBars) {
        TKtButtonPanel* panel = toolBar->Panel();
        if (!panel || toolBar->IsFloating() || !panel->isVisibleTo(window))
            continue;
        placed.push_back({panel, horizontal ? panel->x() : panel->y()});
    }
    return placed;
}

// The smallest position among the strips, from which the others are measured: strips at 9 and 60
// pixels have positions 0 and 51. Without strips it is 0.
static int Origin(const std::vector<Placed>& placed)
{
    int origin = INT_MAX;
    for (const Placed& p : placed)
        origin = std::min(origin, p.along);
    return origin == INT_MAX ? 0 : origin;
}

int TKtDockPanel::PositionOf(const TKtButtonPanel* panel)
{
    const std::vector<Placed> placed = PlacedStrips(window_, toolBars_, Horizontal());
    const int along = Horizontal() ? panel->x() : panel->y();
    return along - Origin(placed);
}

int TKtDockPanel::PositionAt(const QPoint& screenPoint)
{
    const QPoint p = window_->mapFromGlobal(screenPoint);
    const std::vector<Placed> placed = PlacedStrips(window_, toolBars_, Horizontal());
    return (Horizontal() ? p.x() : p.y()) - Origin(placed);
}

// Puts the toolbar in front of the nearest strip that begins at or after pos, taking it over from
// another dock if need be. With others at 0, 51 and 120, a pos of 40 inserts it before the one at
// 51, and a pos of 130 puts it last.
void TKtDockPanel::PlaceToolBar(TKtToolBarPanel* toolBar, int pos)
{
    if (toolBar->dock_ != this) {
        std::unique_ptr<TKtToolBarPanel> item = toolBar->dock_->Release(toolBar);
        toolBars_.push_back(std::move(item));
        toolBar->dock_ = this;
    }
    TKtButtonPanel* strip = toolBar->panel_;
    const std::vector<Placed> placed = PlacedStrips(window_, toolBars_, Horizontal());
    const int origin = Origin(placed);
    TKtButtonPanel* before = nullptr;
    int beforeAlong = INT_MAX;
    for (const Placed& p : placed) {
        const int along = p.along - origin;
        // The strip being placed may be among the measured ones and must not be chosen as its own
        // neighbour.
        if (p.panel != strip && along >= pos && along < beforeAlong) {
            before = p.panel;
            beforeAlong = along;
        }
    }
    strip->SetButtonSize(buttonWidth_, buttonHeight_);
    strip->setMovable(true);
    if (before)
        window_->insertToolBar(before, strip);
    else
        window_->addToolBar(ToolBarAreaOf(align_), strip);
    // Visibility follows the item's own flag, so a toolbar marked as hidden is placed without
    // appearing.
    strip->setVisible(toolBar->visible_);
}

// ---- status line ----

namespace {

// A status field: one line, cut with an ellipsis where it does not fit.
class TKtStatusField : public QLabel {
public:
    // With the Ignored policy a long text has no say in the layout and cannot push the window
    // wider.
    explicit TKtStatusField(QWidget* parent) : QLabel(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        PaintedWhole(this, [&] {
            QPainter painter(this);
            const QRect area = contentsRect();
            painter.setPen(palette().color(QPalette::WindowText));
            // The text is shortened only for painting; the label keeps it whole, so a wider field
            // shows more of it again.
            painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
        });
    }
};

} // namespace

// The fields of the status line, from the right end: y and x each 7 status
// heights wide, the grid 14, and the message (or the progress bar) in what
// is left. A field that finds no room is left out rather than making the
// window wider.
class TKtStatusFields : public QWidget {
public:
    explicit TKtStatusFields(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("statusFields"));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        message = new TKtStatusField(this);
        grid = new TKtStatusField(this);
        x = new TKtStatusField(this);
        y = new TKtStatusField(this);
        progress = new QProgressBar(this);
        progress->setRange(0, 100);
        progress->setTextVisible(false);
    }

    void SetStatusHeight(int height)
    {
        sh_ = height;
        updateGeometry();
        // A new height moves the fields even when the widget's own size stays the same and no
        // resize event comes.
        Arrange();
    }

    void SetProgressShown(bool shown)
    {
        progressShown_ = shown;
        Arrange();
    }

    QSize sizeHint() const override { return {28 * sh_, sh_}; }
    QSize minimumSizeHint() const override { return {0, sh_}; }

    TKtStatusField* message;
    TKtStatusField* grid;
    TKtStatusField* x;
    TKtStatusField* y;
    QProgressBar* progress;

protected:
    void resizeEvent(QResizeEvent*) override { Arrange(); }

private:
    // With a height of 18 and a width of 800, y takes 674 to 800, x 548 to 674, the grid 296 to
    // 548, and the message 4 to 292.
    void Arrange()
    {
        const int w = width();
        const int h = height();
        const auto place = [h](QWidget* field, int left, int right, bool shown) {
            field->setGeometry(left, 0, std::max(right - left, 0), h);
            field->setVisible(shown);
        };
        place(y, w - 7 * sh_, w, true);
        place(x, w - 14 * sh_, w - 7 * sh_, w - 7 * sh_ >= 0);
        place(grid, w - 28 * sh_, w - 14 * sh_, w - 14 * sh_ >= 0);
        const int left = sh_ / 4;
        const int right = w - 28 * sh_ - sh_ / 4;
        const bool room = w - 28 * sh_ >= 0 && right > left;
        // Message and progress bar share one place, and progressShown_ decides which of them is
        // seen.
        place(message, left, right, room && !progressShown_);
        place(progress, left, right, room && progressShown_);
    }

    int sh_ = 18;
    bool progressShown_ = false;
};

// Rounded to the nearest pixel: a scale of 1.25 gives 22.5, hence 23.
int TKtDockPanel::StatusHeight() const { return static_cast<int>(textScale_ * 18 + 0.5); }

void TKtDockPanel::CreateStatusLine()
{
    auto* line = new QStatusBar(window_);
    statusFields_ = new TKtStatusFields(line);
    line->addWidget(statusFields_, 1);
    statusLine_ = line;
    window_->setStatusBar(line);
    // Called last, as it needs both the line and the fields to set their font and height.
    SetTextScaleFactor(textScale_);
}

void TKtDockPanel::SetTextScaleFactor(float scale)
{
    textScale_ = scale;
    // A dock without a status line only remembers the scale.
    if (!statusLine_ || !statusFields_)
        return;
    // Starts from the window's font each time, so repeated calls do not multiply their scales. A
    // font set in pixels has no positive point size and is scaled by its pixel size instead.
    QFont font = window_->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale)));
    statusLine_->setFont(font);
    statusLine_->setFixedHeight(StatusHeight());
    statusFields_->SetStatusHeight(StatusHeight());
}

void TKtDockPanel::SetStatusMessage(const std::string& text)
{
    if (text == message_)
        return;
    message_ = text;
    if (statusFields_)
        statusFields_->message->setText(QString::fromStdString(text));
}

// Any value of 100 or more ends the display and brings the message back; a negative one is shown
// as 0.
void TKtDockPanel::SetProgress(int percent)
{
    if (percent == progress_)
        return;
    progress_ = percent;
    if (!statusFields_)
        return;
    // The bar stands in for the message until the work is done.
    if (percent >= 100) {
        statusFields_->SetProgressShown(false);
        return;
    }
    statusFields_->progress->setValue(std::max(percent, 0));
    statusFields_->SetProgressShown(true);
    // Painted at once, so the bar advances even if the work does not return to the event loop
    // between steps.
    statusFields_->progress->repaint();
}

void TKtDockPanel::SetX(const std::string& text)
{
    if (text == xText_)
        return;
    xText_ = text;
    // The text no longer stems from a number, so SetXY must not compare with the coordinate it has
    // replaced.
    lastX_ = 1.0;
    if (statusFields_) {
        // The view sets the coordinates while it paints: a repaint from
        // there would paint the window inside its own paint.
        statusFields_->x->setText(QString::fromStdString(text));
        statusFields_->x->update();
    }
}

void TKtDockPanel::SetY(const std::string& text)
{
    if (text == yText_)
        return;
    yText_ = text;
    lastY_ = 1.0;
    if (statusFields_) {
        statusFields_->y->setText(QString::fromStdString(text));
        statusFields_->y->update();
    }
}

void TKtDockPanel::SetGrid(const std::string& text)
{
    if (text == gridText_)
        return;
    gridText_ = text;
    // Overwritten for the same reason as in SetX: the stored numbers no longer describe the text.
    std::fill(std::begin(grid_), std::end(grid_), 1.0);
    if (statusFields_)
        statusFields_->grid->setText(QString::fromStdString(text));
}

void TKtDockPanel::SetXY(double x, double y)
{
    // A change in either coordinate prints both again.
    if (x == lastX_ && y == lastY_)
        return;
    lastX_ = x;
    lastY_ = y;
    xText_ = PrintMicrons("x: ", x, 24);
    yText_ = PrintMicrons("y: ", y, 24);
    if (statusFields_) {
        statusFields_->x->setText(QString::fromStdString(xText_));
        statusFields_->y->setText(QString::fromStdString(yText_));
        // Unlike the update in SetX and SetY, this paints before returning, so SetXY must not be
        // called from inside the window's painting.
        statusFields_->x->repaint();
        statusFields_->y->repaint();
    }
}

void TKtDockPanel::SetGrid(double a, double b, double c, double d)
{
    if (a == grid_[0] && b == grid_[1] && c == grid_[2] && d == grid_[3])
        return;
    grid_[0] = a;
    grid_[1] = b;
    grid_[2] = c;
    grid_[3] = d;
    gridText_ = PrintGridval("grid: ", a, b, c, d, 64);
    if (statusFields_)
        statusFields_->grid->setText(QString::fromStdString(gridText_));
}

// Turns nanometres into micrometres behind the prefix: 1500 with "x: " gives "x: 1.5". When the
// prefix alone fills the room, the cut prefix is returned without a number.
std::string TKtDockPanel::PrintMicrons(const std::string& prefix, double value, int size)
{
    // Cut first, then trim what is left of the number, so that a number cut
    // inside its fraction loses its trailing zeros and point too.
    std::string text = Cut(prefix + ktnum::FormatFixed6(value / 1000.0), size);
    if (text.size() > prefix.size()) {
        std::string number = text.substr(prefix.size());
        ktnum::TrimFraction(number);
        text.resize(prefix.size());
        text += number;
    }
    return text;
}

// Repeated values are left out. For a and b of 1000, c of 500 and d of 250 the result is "grid: 1,
// 0.5 (0.25)"; for a, c of 1000 and b of 2000 it is "grid: 1 (2)". The value d is looked at only
// when c differs from a.
std::string TKtDockPanel::PrintGridval(const std::string& prefix, double a, double b, double c, double d, int size)
{
    // Each number is printed behind the text so far, within the same room.
    std::string text = PrintMicrons(prefix, a, size);
    if (b != a)
        text = Cut(PrintMicrons(text + " (", b, size) + ")", size);
    if (a != c) {
        text = PrintMicrons(Cut(text + ", ", size), c, size);
        if (d != c)
            text = Cut(PrintMicrons(Cut(text + " (", size), d, size) + ")", size);
    }
    return text;
}

// ---- side panels ----

void TKtDockPanel::DockTabPanel(TKtFloatingTabWindow* window, int width)
{
    if (Horizontal() || !window)
        return;
    if (TKtDockPanel* holder = window->GetDock(); holder && holder != this) {
        auto& list = holder->tabPanels_;
        list.erase(std::remove(list.begin(), list.end(), window), list.end());
    }
    // A panel docked here before is taken out first, so it moves to the end and is not listed
    // twice. The next line drops entries whose panel has been deleted.
    tabPanels_.erase(std::remove(tabPanels_.begin(), tabPanels_.end(), window), tabPanels_.end());
    tabPanels_.erase(std::remove(tabPanels_.begin(), tabPanels_.end(), nullptr), tabPanels_.end());
    TKtFloatingTabWindow* previous = tabPanels_.empty() ? nullptr : tabPanels_.back().data();
    // Entered first, so that the moves Qt reports below find it in place.
    tabPanels_.push_back(window);

    // While the dock has no width yet, the panel's width counts, but at least 100: 60 becomes 100.
    // After that a positive width is ignored and a negative one forces a new width, so -300 sets
    // 300.
    int chosen = 0;
    if (tabAreaWidth_ < 1)
        chosen = width >= 100 ? width : 100;
    else if (width < 0)
        chosen = -width;

    window->setFloating(false);
    window_->addDockWidget(DockAreaOf(align_), window);
    if (previous)
        window_->tabifyDockWidget(previous, window);
    window->show();
    if (chosen > 0) {
        tabAreaWidth_ = chosen;
        window_->resizeDocks({window}, {chosen}, Qt::Horizontal);
    }
    ShowTab(TabCount() - 1);
}

void TKtDockPanel::MakeTabFloating(TKtFloatingTabWindow* window, const QPoint& point, bool shown)
{
    // A panel that is not in this dock is left alone.
    auto it = std::find(tabPanels_.rbegin(), tabPanels_.rend(), window);
    if (!window || it == tabPanels_.rend())
        return;
    // Going one step on and taking base() turns the reverse iterator into a forward one to the
    // same entry. The entry goes before the window floats, so that PanelMoved would find no holder
    // and change nothing.
    tabPanels_.erase(std::next(it).base());
    const bool wasActive = activeTab_ == window;
    const int height = window->height();

    window->hide();
    window->setFloating(true);
    // A panel put away hidden remembers this dock; one left floating in view has no home dock.
    window->SetHomeDock(shown ? nullptr : this);
    window->move(point - QPoint(10, 10));
    window->resize(tabAreaWidth_ > 0 ? tabAreaWidth_ : window->width(), height);
    window->setVisible(shown);

    // If the active panel has left, the first remaining tab comes forward; otherwise the active
    // one is looked up again, since its index may have changed.
    if (!tabPanels_.empty())
        ShowTab(wasActive || !activeTab_ ? 0 : GetTabIndex());
    else
        activeTab_ = nullptr;
}

void TKtDockPanel::ShowTab(int index)
{
    // An index out of range, or one whose panel has been deleted, is ignored and the active tab
    // stays.
    if (index < 0 || index >= TabCount() || !tabPanels_[index])
        return;
    TKtFloatingTabWindow* window = tabPanels_[index];
    activeTab_ = window;
    window->show();
    window->raise();
}

void TKtDockPanel::SetTabIndex(int index) { ShowTab(index); }

// Returns -1 for a horizontal dock and when the active panel is not in the list.
int TKtDockPanel::GetTabIndex() const
{
    if (Horizontal())
        return -1;
    for (std::size_t i = 0; i < tabPanels_.size(); ++i) {
        if (tabPanels_[i] == activeTab_)
            return static_cast<int>(i);
    }
    return -1;
}

TKtFloatingTabWindow* TKtDockPanel::GetTabPanel(int index) const
{
    if (index < 0 || index >= TabCount())
        return nullptr;
    return tabPanels_[index];
}

int TKtDockPanel::GetTabClientWidth() const
{
    // No width has been set until a first panel is docked here.
    if (tabAreaWidth_ < 1)
        return 0;
    // Once the window is laid out the panels show how wide the user made them.
    if (activeTab_ && window_->isVisible() && activeTab_->isVisible())
        return activeTab_->width();
    return tabAreaWidth_;
}

// Compares the dock that lists the panel with the one at the edge where Qt now has it, and moves
// the entry if they differ. A floating panel has no target and is only taken out of its list.
void TKtDockPanel::PanelMoved(TKtFloatingTabWindow* window)
{
    TKtDockPanel* holder = nullptr;
    for (TKtDockPanel* dock : Docks()) {
        if (std::find(dock->tabPanels_.begin(), dock->tabPanels_.end(), window) != dock->tabPanels_.end())
            holder = dock;
    }
    TKtDockPanel* target = nullptr;
    if (!window->isFloating()) {
        QMainWindow* mainWindow = qobject_cast<QMainWindow*>(window->parentWidget());
        const Qt::DockWidgetArea area = mainWindow ? mainWindow->dockWidgetArea(window) : Qt::NoDockWidgetArea;
        for (TKtDockPanel* dock : Docks()) {
            if (dock->window_ == mainWindow && !dock->Horizontal() && DockAreaOf(dock->align_) == area) {
                target = dock;
                break;
            }
        }
    }
    // Also ends here for a move made by DockTabPanel, which enters the panel in its list
    // beforehand.
    if (holder == target)
        return;
    if (holder) {
        auto& list = holder->tabPanels_;
        list.erase(std::remove(list.begin(), list.end(), window), list.end());
        // The dock that loses its active panel falls back on its first remaining one, or on none.
        if (holder->activeTab_ == window)
            holder->activeTab_ = list.empty() ? nullptr : list.front().data();
    }
    // Dragged out or into another dock by the user: no dock to return to.
    window->SetHomeDock(nullptr);
    if (target) {
        // The arriving panel goes to the end of the list and becomes the active tab.
        target->tabPanels_.push_back(window);
        target->activeTab_ = window;
    }
}
