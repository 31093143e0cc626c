/*
 * Runs the viewer's window: a chosen GDS-II file is decoded to text, and at most ShownLines lines
 * of it are put in the memo. The text, its line count and its top line belong to the object
 * DumpText() returns, not to the form. Bar actions, thumb releases and wheel notches meet in
 * PropScrollbar1Scroll, where ScrollDump works out the new top line and bar position. The bar runs
 * from 0 to 100 whatever the dump's length, so its position is no line number and is passed in and
 * out by reference.
 */
#include "tools/strataview/UnitMain.h"

#include "tools/strataview/GDSDump.h"
#include "tools/strataview/GDSMemo.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cstring>

TFormGDSMain::TFormGDSMain(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle("Strataview");
    QFont f;
    f.setFamilies({"Tahoma", "DejaVu Sans"});
    f.setPixelSize(14);
    setFont(f);
    setMinimumSize(500, 200);
    resize(777, 557);

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* btnPanel = new QWidget(central);
    btnPanel->setObjectName("BtnPanel");
    btnPanel->setFixedWidth(121);
    btnOpen_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), "Open... ", btnPanel);
    btnOpen_->setObjectName("BtnOpen");
    btnOpen_->setGeometry(8, 25, 97, 41);
    btnSave_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save... ", btnPanel);
    btnSave_->setObjectName("BtnSave");
    btnSave_->setGeometry(8, 96, 97, 41);
    // Save stays disabled until OpenGDSFile has run.
    btnSave_->setEnabled(false);
    for (QPushButton* b : {btnOpen_, btnSave_})
        b->setIconSize(QSize(24, 24));
    connect(btnOpen_, &QPushButton::clicked, this, &TFormGDSMain::BtnOpenClick);
    connect(btnSave_, &QPushButton::clicked, this, &TFormGDSMain::BtnSaveClick);

    memo_ = new TGDSMemo(central);
    memo_->setObjectName("Memo");

    scrollbar_ = new QScrollBar(Qt::Vertical, central);
    scrollbar_->setObjectName("PropScrollbar1");
    scrollbar_->setFixedWidth(22);
    scrollbar_->setRange(0, 100);
    // With a page step of 0 Qt leaves the thumb where it is on a page action, but still reports
    // the action, so the position comes from PropScrollbar1Scroll alone.
    scrollbar_->setPageStep(0);
    scrollbar_->setFocusPolicy(Qt::NoFocus);
    scrollbar_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(scrollbar_, &QScrollBar::actionTriggered, this, &TFormGDSMain::ScrollBarAction);
    // A drag reaches ScrollBarAction as Track while the thumb is held, so the release has to send
    // the Position itself.
    connect(scrollbar_, &QScrollBar::sliderReleased, this, [this] {
        int pos = scrollbar_->sliderPosition();
        PropScrollbar1Scroll(TScrollCode::Position, pos);
    });

    layout->addWidget(btnPanel);
    layout->addWidget(memo_, 1);
    layout->addWidget(scrollbar_);
    setCentralWidget(central);

    // The memo and the bar must not scroll themselves: the wheel moves the
    // dump one line per notch wherever it turns.
    memo_->viewport()->installEventFilter(this);
    scrollbar_->installEventFilter(this);
}

TFormGDSMain::~TFormGDSMain()
{
    // The dump text is no child widget, so Qt's own cleanup would not reach it.
    FreeText();
}

// Finds the top line by counting newlines from the start of the block, so the cost grows with
// topLine; with topLine 2 it starts just after the second newline. Without a block the memo keeps
// its lines. The gutter number is left to the callers, who must set it to match.
void TFormGDSMain::ShowTextLines()
{
    const TDumpText& t = DumpText();
    if (!t.block)
        return;
    const char* p = t.block;
    const char* end = t.block + t.used;
    for (int64_t i = 0; i < t.topLine && p < end; ++i) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        p = nl ? nl + 1 : end;
    }
    QStringList lines;
    // A last line without a newline is still shown, while a newline that ends the block adds no
    // empty line after it.
    while (lines.size() < ShownLines && p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        lines.push_back(QString::fromUtf8(p, stop - p));
        p = nl ? nl + 1 : end;
    }
    memo_->SetLines(lines);
}

void TFormGDSMain::OpenGDSFile(const QString& fileName)
{
    setWindowTitle(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()));
    ReadGDSToText(reinterpret_cast<const char16_t*>(fileName.utf16()));
    // The top line must be reset before ShowTextLines reads it, or the new file would open at the
    // old file's position.
    DumpText().topLine = 0;
    memo_->SetFirstLineNumber(0);
    scrollbar_->setValue(0);
    ShowTextLines();
    btnSave_->setEnabled(true);
}

void TFormGDSMain::PropScrollbar1Scroll(TScrollCode code, int& scrollPos)
{
    TDumpText& t = DumpText();
    const TScrollResult r = ScrollDump(code, t.lineCount, t.topLine, memo_->VisibleLineCount(), scrollPos);
    // Stored before the refill, because ShowTextLines takes its start from DumpText() and not from
    // an argument.
    t.topLine = r.top;
    if (r.setPosition)
        scrollPos = r.position;
    if (r.refill)
        ShowTextLines();
    memo_->SetFirstLineNumber(t.topLine);
}

void TFormGDSMain::ScrollBarAction(int action)
{
    TScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        code = TScrollCode::LineDown;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = TScrollCode::LineUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = TScrollCode::PageDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = TScrollCode::PageUp;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = TScrollCode::Top;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = TScrollCode::Bottom;
        break;
    case QAbstractSlider::SliderMove:
        // Dragging moves nothing until the thumb is released.
        code = scrollbar_->isSliderDown() ? TScrollCode::Track : TScrollCode::Position;
        break;
    default:
        return;
    }
    // The bar has already moved its slider; the dump decides where it ends.
    int pos = scrollbar_->sliderPosition();
    PropScrollbar1Scroll(code, pos);
    // Qt emits actionTriggered before it takes the slider position over as the value, so the
    // position written here is the one the bar ends up with.
    scrollbar_->setSliderPosition(pos);
}

// Steps the dump from outside a bar action. setValue does not emit actionTriggered, so
// ScrollBarAction is not entered a second time.
void TFormGDSMain::Wheel(TScrollCode code)
{
    int pos = scrollbar_->value();
    PropScrollbar1Scroll(code, pos);
    scrollbar_->setValue(pos);
}

void TFormGDSMain::FormMouseWheelDown()
{
    Wheel(TScrollCode::LineDown);
}

void TFormGDSMain::FormMouseWheelUp()
{
    Wheel(TScrollCode::LineUp);
}

// One line per notch of 120; finer wheels add up to notches.
void TFormGDSMain::WheelDelta(int delta)
{
    // The remainder carries over between events: three deltas of 50 make 150, which gives one line
    // up and leaves 30. A delta of -300 from zero gives two lines down and leaves -60.
    wheelRest_ += delta;
    for (; wheelRest_ >= 120; wheelRest_ -= 120)
        FormMouseWheelUp();
    for (; wheelRest_ <= -120; wheelRest_ += 120)
        FormMouseWheelDown();
}

void TFormGDSMain::wheelEvent(QWheelEvent* event)
{
    WheelDelta(event->angleDelta().y());
    event->accept();
}

bool TFormGDSMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        WheelDelta(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Returning true stops the event here, so neither the memo nor the bar scrolls itself and
        // the same turn is not counted again in wheelEvent.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormGDSMain::BtnOpenClick()
{
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter("GDS-II files (*.gds *.gd2)");
    dialog.setDefaultSuffix("gds");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenGDSFile(dialog.selectedFiles().front());
}

void TFormGDSMain::BtnSaveClick()
{
    QFileDialog dialog(this, "Save as text...");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("Text files (*.txt)");
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The list returned by selectedFiles() is a temporary that lives to the end of this statement,
    // so the pointer is valid only during the call.
    SaveTextFile(reinterpret_cast<const char16_t*>(dialog.selectedFiles().front().utf16()));
}

// The callbacks keep the plain owner pointer, so the owner must outlive them or they must be
// replaced first, as main does after its event loop.
void InstallDumpBoxes(QWidget* owner)
{
    TDumpCallbacks cb;
    cb.errorBox = [owner](const std::string& text) {
        // The box comes up during decoding: it waits for the user, not the
        // other way round.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QMessageBox box(QMessageBox::Critical, "Error", QString::fromUtf8(text), QMessageBox::Ok, owner);
        box.exec();
        QApplication::restoreOverrideCursor();
    };
    cb.messageBox = [owner](const std::string& text) {
        QMessageBox box(QMessageBox::Information, "Strataview", QString::fromUtf8(text), QMessageBox::Ok, owner);
        box.exec();
    };
    // Override cursors form a stack: each beginWait needs its endWait, and the arrow that errorBox
    // pushes uncovers the wait cursor again when popped.
    cb.beginWait = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    cb.endWait = [] { QApplication::restoreOverrideCursor(); };
    SetDumpCallbacks(std::move(cb));
}
