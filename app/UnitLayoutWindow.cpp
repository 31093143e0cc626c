#include "app/UnitLayoutWindow.h"

#include "app/Q6MainForm.h"
#include "components/KtDialogs.h"
#include "components/KtTabControl.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/Q5Background.h"
#include "core/view/Q6PaintBox.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

TLayoutWindow::TLayoutWindow(TVorantForm* form, const std::string& caption, int number)
    : QMdiSubWindow(nullptr), WindowNumber(number), form_(form)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("LayoutWindow"));
    layout_ = std::make_unique<TQ5Layout>();
    background_ = std::make_unique<TQ5Background>();
    background_->Loaded();
    mouseHandler_ = std::make_unique<TQ5MouseHandler>();

    auto* client = new QWidget(this);
    auto* box = new QVBoxLayout(client);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    splitter_ = new QSplitter(Qt::Vertical, client);
    splitter_->setHandleWidth(5);
    view_ = new TQ6PaintBox(splitter_);
    view_->setObjectName(QStringLiteral("Q6PaintBox"));
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->installEventFilter(this);
    view_->Xmin = view_->Ymin = -80000000;
    view_->Xmax = view_->Ymax = 80000000;
    view_->SymbolBoundsColor = 40447;
    view_->SymbolBoundsStyle = 1;
    view_->RulerColor = 0xC0C0C0;
    view_->ShowNestedBorders = false;
    view_->ShowSnapNodes = false;
    view_->UseHighDPI = false;
    view_->Background = background_.get();
    if (Engine)
        view_->Grid = Engine->Grid;
    mouseHandler_->View = view_;
    view_->SetMouseHandler(mouseHandler_.get());
    view_->SetLayout(layout_.get());
    layout_->View = view_;
    memo_ = new QPlainTextEdit(splitter_);
    memo_->setObjectName(QStringLiteral("TheMemo"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(13);
    memo_->setFont(mono);
    memo_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addMemoItem = [this](const char* text, auto handler) {
        auto* item = new QAction(QString::fromLatin1(text), memo_);
        connect(item, &QAction::triggered, this, handler);
        memo_->addAction(item);
    };
    addMemoItem("Copy", [this] { CopyMemo(); });
    addMemoItem("Clear", [this] { ClearMemo(); });
    addMemoItem("Close", [this] { CloseMemo(true); });
    splitter_->addWidget(view_);
    splitter_->addWidget(memo_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setCollapsible(0, false);
    box->addWidget(splitter_, 1);
    tabs_ = new TKtTabControl(client);
    tabs_->setObjectName(QStringLiteral("TheTabControl"));
    tabs_->setFixedHeight(19);
    tabs_->setVisible(false);
    connect(tabs_, &TKtTabControl::Change, this, [this] { TheTabControlChange(); });
    box->addWidget(tabs_);
    setWidget(client);

    layout_->OnProgress = [this](TQ5Layout*, int percent) {
        if (form_)
            form_->ShowProgress(percent);
    };
    layout_->OnMessage = [this](TQ5Layout*, const char16_t* text) {
        TheLayoutMessage(text ? std::u16string(text) : std::u16string());
    };

    SetCaption(caption);
    resize(850, 688);
    CloseMemo(false);
    form_->MdiArea()->addSubWindow(this);
    const bool first = form_->MdiArea()->subWindowList().size() == 1;
    if (first)
        showMaximized();
    else
        show();
    form_->MdiArea()->setActiveSubWindow(this);
    UpdateTabs();
}

TLayoutWindow::~TLayoutWindow()
{
    if (Engine && Engine->GetActiveView() == view_)
        Engine->SetActiveView(nullptr);
    // The view's drawing threads read the layout: the view goes first.
    view_->SetLayout(nullptr);
    delete view_;
    view_ = nullptr;
}

std::string TLayoutWindow::Caption() const
{
    return windowTitle().toStdString();
}

void TLayoutWindow::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
    if (tabs_ && tabs_->isVisible())
        for (TLayoutWindow* w : form_->LayoutWindows())
            w->UpdateTabs();
}

std::string TLayoutWindow::TabText() const
{
    const std::string caption = Caption();
    if (!caption.empty() && caption.front() == '<')
        return caption;
    const auto slash = caption.find_last_of('/');
    return slash == std::string::npos ? caption : caption.substr(slash + 1);
}

void TLayoutWindow::ShowActiveSymbol()
{
    view_->SetActiveSymbol(layout_->GetActiveSymbol());
    FitActiveSymbol();
    fitPending_ = true;
}

void TLayoutWindow::FitActiveSymbol()
{
    TQ5Symbol* s = view_->GetActiveSymbol();
    if (!s || s->IsEmpty() || view_->width() <= 0 || view_->height() <= 0)
        return;
    // The ruler band's width depends on the scale factor, which the view
    // learns only when it first paints.
    if (view_->ScaleFactor == 0)
        view_->GetScaleFactorFromMonitor();
    view_->PixelWidth = view_->width();
    view_->PixelHeight = view_->height();
    view_->ZoomAll();
}

bool TLayoutWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window gets its final size only once it is laid out in the frame
    // (maximised or not): until the view's first frame the symbol's window
    // follows the view's size, so that the whole symbol shows.
    if (watched == view_ && fitPending_) {
        if (event->type() == QEvent::Resize) {
            FitActiveSymbol();
        } else if (event->type() == QEvent::Paint && view_->isVisible()) {
            fitPending_ = false;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- activation

void TLayoutWindow::FormActivate()
{
    if (Closing)
        return;
    if (Engine)
        Engine->SetActiveView(view_);
    view_->PaintSuspended = false;
    view_->update();
    form_->PostMessage(WM_LAYERSREFRESH);
}

void TLayoutWindow::DetachPanels()
{
    if (Engine && Engine->GetActiveView() == view_)
        Engine->SetActiveView(nullptr);
    view_->PaintSuspended = true;
}

// ---------------------------------------------------------------- closing

bool TLayoutWindow::FormCloseQuery()
{
    bool mayClose = true;
    if (layout_->GetHasChanged()) {
        const std::string text = "The layout " + Caption() + " has changed.\nDo you want to save it?";
        switch (ShowQ6Message(text, mtYesNoCancel)) {
        case mrNo:
            DetachPanels();
            break;
        case mrYes:
            form_->SaveLayout(layout_.get());
            mayClose = !layout_->GetHasChanged();
            if (mayClose)
                DetachPanels();
            break;
        default:
            mayClose = false;
            break;
        }
    }
    Closing = mayClose;
    if (mayClose && form_->LayoutWindows().empty()) {
        // The last layout window leaves its layers for the next new layout.
        form_->ClipboardLayout()->CopyLayers(layout_.get());
    }
    return mayClose;
}

void TLayoutWindow::closeEvent(QCloseEvent* event)
{
    if (!Closing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    Closing = true;
    DetachPanels();
    QMdiSubWindow::closeEvent(event);
    form_->LayoutWindowClosed(this);
}

// ---------------------------------------------------------------- tab strip

void TLayoutWindow::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    UpdateTabs();
}

void TLayoutWindow::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdateTabs();
}

void TLayoutWindow::UpdateTabs()
{
    if (!tabs_)
        return;
    if (!isMaximized()) {
        tabs_->SetTabs({});
        tabs_->setVisible(false);
        return;
    }
    const QList<QMdiSubWindow*> children = mdiArea() ? mdiArea()->subWindowList(QMdiArea::CreationOrder)
                                                     : QList<QMdiSubWindow*>{};
    std::vector<int> numbers;
    for (QMdiSubWindow* c : children) {
        auto* lw = qobject_cast<TLayoutWindow*>(c);
        numbers.push_back(lw ? lw->WindowNumber : kNoTabNumber);
    }
    std::vector<bool> taken(children.size(), false);
    std::vector<std::string> texts;
    for (int pass = 0; pass < static_cast<int>(children.size()); ++pass) {
        int pick = -1;
        for (int i = 0; i < static_cast<int>(children.size()); ++i)
            if (!taken[i] && numbers[i] < kNoTabNumber && (pick < 0 || numbers[i] < numbers[pick]))
                pick = i;
        if (pick < 0)
            break;
        taken[pick] = true;
        auto* lw = qobject_cast<TLayoutWindow*>(children[pick]);
        if (lw && !lw->Closing) {
            lw->WindowNumber = pass;
            texts.push_back(lw->TabText());
        }
    }
    tabs_->SetTabs(texts);
    tabs_->SetTabIndex(WindowNumber);
    tabs_->setVisible(texts.size() > 1);
}

void TLayoutWindow::TheTabControlChange()
{
    const int selected = tabs_->GetTabIndex();
    if (selected == WindowNumber)
        return;
    for (TLayoutWindow* w : form_->LayoutWindows()) {
        if (w->WindowNumber == selected) {
            form_->MdiArea()->setActiveSubWindow(w);
            return;
        }
    }
}

// ---------------------------------------------------------------- message pane

void TLayoutWindow::ShowMemo()
{
    memo_->setVisible(true);
    if (memo_->height() < 20) {
        const int total = splitter_->height();
        splitter_->setSizes({std::max(total - 150, 1), 150});
    }
}

void TLayoutWindow::TheLayoutMessage(const std::u16string& text)
{
    ShowMemo();
    if (memo_->document()->isEmpty())
        memo_->clear();
    memo_->appendPlainText(QString::fromStdU16String(text));
}

void TLayoutWindow::CloseMemo(bool sender)
{
    if (sender && memo_->isHidden())
        ShowMemo();
    else
        memo_->setVisible(false);
}

void TLayoutWindow::ClearMemo()
{
    memo_->clear();
}

void TLayoutWindow::CopyMemo()
{
    QString text = memo_->textCursor().selectedText();
    if (text.isEmpty())
        text = memo_->toPlainText();
    else
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}
