/*
 * Runs the converter's window: it loads a picture, shows its black-and-white result beside it and
 * writes that result as a CIF file. The controls hold the parameters, and ReadParameters copies
 * them to params_ before each threshold run or write. ApplyThreshold computes from the source in
 * Image1 into Image2, and WriteCIFFile takes what Image2 shows. Settings are loaded in the
 * constructor and saved once, at the latest when the window is destroyed.
 */
#include "tools/rastrel/UnitMain.h"

#include "tools/rastrel/UnitAboutBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

using namespace rastrel;

namespace {

// FormResize lays out the client area by hand with these two heights.
constexpr int kPanelHeight = 65;
constexpr int kProgressHeight = 17;

// The hourglass while a picture loads or a file is written.
class TBusyCursor {
public:
    // Qt stacks override cursors, so each set needs its own restore. The destructor gives it on
    // early returns too, and copying is barred because a copy would restore twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

// ---------------------------------------------------------------- TImageView

TImageView::TImageView(QWidget* parent) : QWidget(parent) {}

void TImageView::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void TImageView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    // A picture of 400 x 200 in a view of 300 x 300 is drawn at 300 x 150 from the top left
    // corner. Small pictures are enlarged in the same way.
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), fitted), picture_);
}

// ---------------------------------------------------------------- TMainForm

std::function<void(const QString&, const QString&)> TMainForm::BoxHook;

// Descriptions and patterns alternate between the bars, and QtFilter relies on that pairing. The
// trailing semicolon of the first list gives an empty pattern, which it skips.
const char* const TMainForm::OpenPictureFilter =
    "All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)|*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;"
    "|GIF Image (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg"
    "|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|TIFF Images (*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff"
    "|Icons (*.ico)|*.ico";
const char* const TMainForm::SaveFilter = "CIF files (*.cif)|*.cif";

QString TMainForm::QtFilter(const char* filter)
{
    // Qt reads the patterns from the parentheses, separated by blanks.
    const QStringList parts = QString::fromUtf8(filter).split('|');
    QStringList filters;
    // Takes two parts at a time; a last description without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // The description's own parentheses are cut off, because the patterns are added in new
        // ones: "Bitmaps (*.bmp)" with "*.bmp" becomes "Bitmaps (*.bmp)" again, not a doubled
        // list.
        const qsizetype open = description.lastIndexOf('(');
        if (open > 0)
            description = description.left(open).trimmed();
        const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        filters << description + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

// The order matters: the controls are created first, then the settings are loaded and clamped,
// then the controls are filled from them.
TMainForm::TMainForm(const std::string& settingsFile, QWidget* parent) : QMainWindow(parent), settingsFile_(settingsFile)
{
    setWindowTitle("Bitmap to CIF converter");
    // The outer minimum of 870 x 300 less the frame.
    setMinimumSize(854, 261);
    resize(854, 534);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    // The children of the client area have no layout, so its resize events are caught in
    // eventFilter and passed to FormResize.
    client->installEventFilter(this);

    TopPanel = new QWidget(client);
    auto* panel = new QHBoxLayout(TopPanel);
    panel->setContentsMargins(16, 12, 12, 12);
    panel->setSpacing(15);

    auto fileButton = [&](const char* caption, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(caption, TopPanel);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(89, 41);
        panel->addWidget(b);
        return b;
    };
    BtnOpen = fileButton("Open...", QStyle::SP_DialogOpenButton);
    BtnSave = fileButton("Save...", QStyle::SP_DialogSaveButton);
    // There is nothing to write until OpenPicture has loaded a picture, which enables the button.
    BtnSave->setEnabled(false);
    panel->addStretch(1);

    auto* thresholdBox = new QVBoxLayout;
    thresholdBox->setSpacing(2);
    Lbl1 = new QLabel("Threshold level:", TopPanel);
    Threshold = new QSlider(Qt::Horizontal, TopPanel);
    Threshold->setRange(0, 255);
    Threshold->setPageStep(32);
    Threshold->setTickInterval(16);
    Threshold->setTickPosition(QSlider::TicksBelow);
    Threshold->setValue(127);
    Threshold->setFixedWidth(180);
    thresholdBox->addWidget(Lbl1);
    thresholdBox->addWidget(Threshold);
    panel->addLayout(thresholdBox);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(4);
    CBInvert = new QCheckBox("Invert", TopPanel);
    CBPolygons = new QCheckBox("Use polygons", TopPanel);
    checks->addWidget(CBInvert);
    checks->addWidget(CBPolygons);
    panel->addLayout(checks);

    auto* edits = new QGridLayout;
    edits->setHorizontalSpacing(6);
    edits->setVerticalSpacing(4);
    Lbl2 = new QLabel("Pixel size (um):", TopPanel);
    EditPixelSize = new QLineEdit(TopPanel);
    Lbl3 = new QLabel("Max. polygon nodes:", TopPanel);
    EditMaxNodes = new QLineEdit(TopPanel);
    for (QLineEdit* e : {EditPixelSize, EditMaxNodes})
        e->setFixedWidth(60);
    edits->addWidget(Lbl2, 0, 0);
    edits->addWidget(EditPixelSize, 0, 1);
    edits->addWidget(Lbl3, 1, 0);
    edits->addWidget(EditMaxNodes, 1, 1);
    panel->addLayout(edits);

    BtnHelp = new QPushButton(TopPanel);
    BtnHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    BtnHelp->setIconSize(QSize(24, 24));
    BtnHelp->setFixedSize(41, 41);
    panel->addWidget(BtnHelp);

    Image1 = new TImageView(client);
    Image2 = new TImageView(client);
    Progress = new QProgressBar(client);
    Progress->setRange(0, 100);
    Progress->setTextVisible(false);
    Progress->hide();

    connect(BtnOpen, &QPushButton::clicked, this, &TMainForm::BtnOpenClick);
    connect(BtnSave, &QPushButton::clicked, this, &TMainForm::BtnSaveClick);
    connect(BtnHelp, &QPushButton::clicked, this, &TMainForm::BtnHelpClick);
    // `clicked` comes from the user only, so the setChecked call below does not start a threshold
    // run.
    connect(CBInvert, &QCheckBox::clicked, this, &TMainForm::CBInvertClick);

    LoadSettings();
    // The file may hold any number, and the edits and the slider should start with values in
    // range.
    ClampParams(params_);
    EditPixelSize->setText(QString::number(params_.PixelSize));
    EditMaxNodes->setText(QString::number(params_.MaxNodes));
    CBInvert->setChecked(params_.Invert);
    CBPolygons->setChecked(params_.UsePolygons);
    Threshold->setValue(params_.Threshold);
    // Connected after the stored value is set, so filling the slider does not call
    // ThresholdChange.
    connect(Threshold, &QSlider::valueChanged, this, &TMainForm::ThresholdChange);

    AboutDlg = new TAboutDlg(this);
}

TMainForm::~TMainForm()
{
    // Runs while the child widgets still exist, which SaveSettings needs to read the edits;
    // QWidget's destructor deletes them later.
    FormDestroy();
}

void TMainForm::ShowBox(const QString& caption, const QString& text)
{
    // A hidden window, as during construction, is not used as the parent of the box.
    if (BoxHook)
        BoxHook(caption, text);
    else
        QMessageBox::critical(isVisible() ? this : nullptr, caption, text);
}

// Builds the hooks the conversion calls back through. They hold `this`, so they must not outlive
// the window.
TRastrelCallbacks TMainForm::Callbacks()
{
    TRastrelCallbacks callbacks;
    callbacks.MessageBox = [this](const std::string& caption, const std::string& text) {
        ShowBox(QString::fromStdString(caption), QString::fromStdString(text));
    };
    // Every call with true must be followed by one with false, or the wait cursor stays.
    callbacks.BusyCursor = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // In a window that is not shown the progress hooks stay empty.
    if (isVisible()) {
        callbacks.ShowProgress = [this](bool visible) {
            Progress->setValue(0);
            Progress->setVisible(visible);
        };
        callbacks.Progress = [this](int percent) {
            Progress->setValue(percent);
            Progress->repaint();
            // Lets the window repaint during a long write but holds back clicks and keys, so the
            // user cannot start a second run in the middle of the first.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }
    return callbacks;
}

bool TMainForm::ReadParameters(bool writeBack)
{
    std::string error;
    int32_t pixelSize = 0;
    int32_t maxNodes = 0;
    // The second edit is not parsed when the first one fails, so `error` names the first bad edit.
    const bool ok = StrToInt(EditPixelSize->text().toStdString(), pixelSize, error) &&
                    StrToInt(EditMaxNodes->text().toStdString(), maxNodes, error);
    // The slider and check boxes cannot hold a bad value, so they are taken even when an edit is
    // wrong. Pixel size and node limit change only when both edits are good.
    params_.Threshold = Threshold->value();
    params_.Invert = CBInvert->isChecked();
    params_.UsePolygons = CBPolygons->isChecked();
    if (!ok) {
        if (writeBack)
            ShowBox("Error", QString::fromStdString(error));
        return false;
    }
    params_.PixelSize = std::clamp(pixelSize, MinPixelSize, MaxPixelSize);
    params_.MaxNodes = std::clamp(maxNodes, MinMaxNodes, MaxMaxNodes);
    if (writeBack) {
        EditPixelSize->setText(QString::number(params_.PixelSize));
        EditMaxNodes->setText(QString::number(params_.MaxNodes));
    }
    return true;
}

void TMainForm::ApplyThreshold()
{
    // ReadParameters comes first so that the parameters and edits are brought up to date even
    // without a picture.
    if (!ReadParameters(true) || !pictureLoaded_)
        return;
    // Computed from the source each time, never from the last result, so repeated changes do not
    // add up.
    Image2->SetPicture(rastrel::ApplyThreshold(Image1->Picture(), params_.Threshold, params_.Invert));
}

bool TMainForm::WriteCIFFile(const QString& fileName)
{
    if (!ReadParameters(true))
        return false;
    // The pointer from utf16() belongs to `fileName`, which lives until the call returns.
    return rastrel::WriteCIFFile(reinterpret_cast<const char16_t*>(fileName.utf16()), Image2->Picture(), params_,
                                 Callbacks());
}

bool TMainForm::OpenPicture(const QString& fileName)
{
    TBusyCursor busy;
    QImage picture;
    std::string error;
    if (!LoadPicture(fileName, picture, error)) {
        ShowBox("Error", QString::fromStdString(error));
        return false;
    }
    Image1->SetPicture(picture);
    // Has to be set before ApplyThreshold, which otherwise returns without computing a result.
    pictureLoaded_ = true;
    ApplyThreshold();
    BtnSave->setEnabled(true);
    return true;
}

void TMainForm::LoadSettings()
{
    TRastrelSettings settings;
    // Callbacks() lets a failure show its box. The empty name returned then also makes
    // SaveSettings do nothing later.
    settingsFile_ = rastrel::LoadSettings(settings, Callbacks(), settingsFile_);
    if (settingsFile_.empty())
        return;
    params_ = settings.Params;
    const TWindowPlacement& w = settings.Window;
    // move sets the frame's position and resize the inner size, matching the x(), y(), width() and
    // height() that SaveSettings stores.
    move(w.Left, w.Top);
    resize(w.Width, w.Height);
    if (w.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::SaveSettings()
{
    if (settingsFile_.empty())
        return;
    // An edit that holds no number keeps its last good value.
    ReadParameters(false);
    TRastrelSettings settings;
    settings.Params = params_;
    TWindowPlacement& w = settings.Window;
    w.Maximized = isMaximized();
    w.Minimized = isMinimized();
    w.Left = x();
    w.Top = y();
    w.Width = width();
    w.Height = height();
    rastrel::SaveSettings(settingsFile_, settings);
    // Clearing the name makes a second call return at once, so the file is written once per
    // window.
    settingsFile_.clear();
}

void TMainForm::BtnOpenClick()
{
    QFileDialog dialog(this, "Open bitmap...", QString(), QtFilter(OpenPictureFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Cancel and an empty selection both end here, so first() below has an entry to return.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenPicture(dialog.selectedFiles().first());
}

void TMainForm::BtnSaveClick()
{
    if (!pictureLoaded_)
        return;
    QFileDialog dialog(this, "Save as...", QString(), QtFilter(SaveFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".cif".
    dialog.setDefaultSuffix("cif");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    WriteCIFFile(dialog.selectedFiles().first());
}

void TMainForm::CBInvertClick()
{
    ApplyThreshold();
}

void TMainForm::ThresholdChange()
{
    ApplyThreshold();
}

// For a client area of 854 x 534 each view is 415 wide and 453 high, at x 8 and 431, which leaves
// 8 pixels at both sides and between them. The progress bar lies over the lower edge of the views.
void TMainForm::FormResize()
{
    QWidget* client = centralWidget();
    const int cw = client->width();
    const int ch = client->height();
    TopPanel->setGeometry(0, 0, cw, kPanelHeight);
    Progress->setGeometry(0, ch - kProgressHeight, cw, kProgressHeight);
    const int w = (cw - 24) / 2;
    const int h = ch - 16 - kPanelHeight;
    Image1->setGeometry(8, kPanelHeight + 8, w, h);
    Image2->setGeometry(w + 16, kPanelHeight + 8, w, h);
}

void TMainForm::FormDestroy()
{
    // May be called before the destructor, which calls it again; the flag lets the first call
    // alone save.
    if (destroyed_)
        return;
    destroyed_ = true;
    SaveSettings();
}

void TMainForm::BtnHelpClick()
{
    AboutDlg->exec();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        FormResize();
    // The event is passed on, so the client area still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}
