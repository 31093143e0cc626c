/*
 * Edits the settings for the mask, wafer outline and nested symbol bounds on three tabs. Values
 * travel from the public fields to the controls in OnDialogShow, run by each show event, and back
 * in OkButtonClick. In between, changes live in the controls and in linePicture_, so closing
 * without OK leaves the fields as they were. The caller must therefore set the fields before
 * showing the form and read them after it closes with mrOk. The color boxes share one popup, and
 * each also has a context menu leading to the full color dialog.
 */
#include "components/DlgBackground.h"

#include "components/DlgColorSelect.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 260;
constexpr int kEditHeight = 22;
constexpr int kLineStyles = 5;
// Added to the style to number its picture under light text. It must not be smaller than
// kLineStyles, or the two ranges would overlap and OkButtonClick could not get the style back.
constexpr int kDarkLines = 5;
constexpr int kPictureWidth = 40;
constexpr int kPictureHeight = 16;
constexpr int32_t kGrey = 0xC0C0C0;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Draws a sample of the pen on a transparent ground, so the button or menu behind it shows
// through.
QIcon LineStyleIcon(int style, const QColor& ink)
{
    static const Qt::PenStyle pens[kLineStyles] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                   Qt::DashDotDotLine};
    QPixmap pixmap(kPictureWidth, kPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The double remainder keeps the index inside the table for negative styles too: -1 gives 4,
    // and 7 gives 2.
    p.setPen(QPen(ink, 1, pens[((style % kLineStyles) + kLineStyles) % kLineStyles]));
    p.drawLine(0, kPictureHeight / 2, kPictureWidth - 1, kPictureHeight / 2);
    return QIcon(pixmap);
}

QCheckBox* Check(QWidget* page, const char* name, const QString& caption, int y)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(12, y, kWidth - 50, kEditHeight);
    return box;
}

TKtColorBox* Swatch(QWidget* page, const char* name, int y)
{
    KtFormLabel(page, "", QStringLiteral("Color:"), QRect(12, y, 60, kEditHeight));
    auto* box = new TKtColorBox(page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(80, y, 40, kEditHeight);
    // Without this policy the box would not emit customContextMenuRequested, which the constructor
    // connects to the color dialog menu.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    return box;
}

QComboBox* DropDown(QWidget* page, const char* name, const QStringList& items, int y)
{
    KtFormLabel(page, "", QStringLiteral("Size:"), QRect(12, y, 60, kEditHeight));
    auto* combo = new QComboBox(page);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(80, y, 200, kEditHeight + 2);
    combo->addItems(items);
    return combo;
}

} // namespace

// The index is the position in ComboMask, so this table and the list there must keep the same
// order. Entry 3 is 5 inches: 5 * 25.4 mm = 127 mm = 127000000 nm.
double MaskPresetSize(int index)
{
    static constexpr double kSizes[7] = {0, 76200000, 101600000, 127000000, 152400000, 177800000, 228600000};
    return index >= 1 && index <= 6 ? kSizes[index] : 0.0;
}

// With 70 as the previous value, "150" gives 100, "-5" gives 0 and text that is no number gives
// 70. The previous value passes through the same bounds.
int ReadTransparency(const std::string& text, int previous)
{
    int value = previous;
    GetNumberNoMessage(text, &value);
    return std::clamp(value, 0, 100);
}

// The three colors have no default in the class, so they get one here; the other settings are
// initialised at their declaration. Connections come last, when the widgets they refer to exist.
TDlgBackground::TDlgBackground(QWidget* owner)
    : TKtDlgBase(owner)
    , MaskColor(kGrey)
    , WaferColor(kGrey)
    , BoundsColor(kGrey)
{
    setWindowTitle(QStringLiteral("Background settings..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kWidth, kHeight);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, kWidth - 16, kHeight - kBottomPanelHeight - 8);

    // Created without a parent because addTab hands the page to the tab widget, which then deletes
    // it along with its controls.
    auto* mask = new QWidget;
    PageControl->addTab(mask, QStringLiteral("Mask"));
    PBC = Swatch(mask, "PBC", 12);
    CBShow = Check(mask, "CBShow", QStringLiteral("Show mask dimensions in background"), 40);
    CBWarn = Check(mask, "CBWarn", QStringLiteral("Show warning when layout exceeds mask bounds"), 64);
    ComboMask = DropDown(mask, "ComboMask",
                         {QStringLiteral("Custom"), QStringLiteral("3 inch x 3 inch"), QStringLiteral("4 inch x 4 inch"),
                          QStringLiteral("5 inch x 5 inch"), QStringLiteral("6 inch x 6 inch"),
                          QStringLiteral("7 inch x 7 inch"), QStringLiteral("9 inch x 9 inch")},
                         94);
    KtFormLabel(mask, "Label1", QStringLiteral("Width:"), QRect(12, 124, 60, kEditHeight));
    HSize = KtFormEdit(this, mask, "HSize", QRect(80, 124, 100, kEditHeight));
    KtFormLabel(mask, "Label2", QStringLiteral("Height:"), QRect(12, 152, 60, kEditHeight));
    VSize = KtFormEdit(this, mask, "VSize", QRect(80, 152, 100, kEditHeight));

    auto* wafer = new QWidget;
    PageControl->addTab(wafer, QStringLiteral("Wafer"));
    PBCWafer = Swatch(wafer, "PBCWafer", 12);
    CBWafer = Check(wafer, "CBWafer", QStringLiteral("Show wafer outline"), 40);
    // WaferSizeIndex is the position in this list, so inserting or moving an entry changes what a
    // kept index means; the default 2 is "3 inch".
    ComboWaferSize = DropDown(wafer, "ComboWaferSize",
                              {QStringLiteral("1 inch"), QStringLiteral("2 inch"), QStringLiteral("3 inch"),
                               QStringLiteral("100 mm (\"4 inch\")"), QStringLiteral("125 mm (\"5 inch\")"),
                               QStringLiteral("150 mm (\"6 inch\")"), QStringLiteral("200 mm (\"8 inch\")"),
                               QStringLiteral("300mm (\"12 inch\")"), QStringLiteral("450 mm (\"18 inch\")")},
                              70);

    auto* nested = new QWidget;
    PageControl->addTab(nested, QStringLiteral("Nested symbols"));
    CBBounds = Check(nested, "CBBounds", QStringLiteral("Show symbol bounds"), 12);
    PBCBounds = Swatch(nested, "PBCBounds", 40);
    KtFormLabel(nested, "Label3", QStringLiteral("Style:"), QRect(150, 40, 50, kEditHeight));
    LineStyleButton = new QToolButton(nested);
    LineStyleButton->setObjectName(QStringLiteral("LineStyleButton"));
    LineStyleButton->setAutoRaise(true);
    LineStyleButton->setGeometry(204, 37, 52, 28);
    LineStyleButton->setIconSize(QSize(kPictureWidth, kPictureHeight));
    CBParent = Check(nested, "CBParent", QStringLiteral("Show semi-transparent objects of parent symbols"), 76);
    KtFormLabel(nested, "Label4", QStringLiteral("Transparency:"), QRect(32, 104, 100, kEditHeight));
    TransparencyEdit = KtFormEdit(this, nested, "Transparency", QRect(140, 104, 60, kEditHeight));
    KtFormLabel(nested, "Label5", QStringLiteral("%"), QRect(204, 104, 20, kEditHeight));

    PopupLineStyles = new QMenu(this);
    PopupLineStyles->setObjectName(QStringLiteral("PopupLineStyles"));
    const char* styles[kLineStyles] = {"solid", "dashed", "dotted", "dash-dot", "dash-dot-dot"};
    for (int i = 0; i < kLineStyles; ++i) {
        QAction* item = PopupLineStyles->addAction(LineStyleIcon(i, TextColor()), QString::fromLatin1(styles[i]));
        // The style is captured by value, as the loop variable is gone by the time an item is
        // chosen.
        connect(item, &QAction::triggered, this, [this, i] { LineStyleClick(i); });
    }
    // Ties each color box to its click handler and its color dialog handler, so the loop below can
    // wire the three alike.
    const struct {
        TKtColorBox* box;
        void (TDlgBackground::*click)();
        void (TDlgBackground::*dialog)();
    } swatches[] = {{PBC, &TDlgBackground::PBCClick, &TDlgBackground::ShowColorDialog1Click},
                    {PBCWafer, &TDlgBackground::PBCWaferClick, &TDlgBackground::ShowColorDialog2Click},
                    {PBCBounds, &TDlgBackground::PBCBoundsClick, &TDlgBackground::ShowColorDialog3Click}};
    for (const auto& s : swatches) {
        auto* menu = new QMenu(this);
        connect(menu->addAction(QStringLiteral("Show color dialog...")), &QAction::triggered, this, s.dialog);
        // Copied to a local so that the lambda holds the pointer itself; the table ends with the
        // constructor.
        TKtColorBox* box = s.box;
        connect(box, &QWidget::customContextMenuRequested, this,
                [menu, box](const QPoint& pos) { menu->popup(box->mapToGlobal(pos)); });
        connect(box, &TKtColorBox::Clicked, this, s.click);
    }
    // activated is emitted when the user picks an entry, not by setCurrentIndex, so OnDialogShow
    // can select one without running this handler.
    connect(ComboMask, &QComboBox::activated, this, &TDlgBackground::ComboMaskSizeChange);
    connect(LineStyleButton, &QToolButton::clicked, this, &TDlgBackground::LineStyleButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgBackground::OkButtonClick);
    LineStyleClick(BoundsLineStyle);
}

// Loading here rather than in the constructor picks up what the caller assigned after creating the
// form, and drops edits left from an earlier showing that was cancelled.
void TDlgBackground::showEvent(QShowEvent* event)
{
    OnDialogShow();
    TKtDlgBase::showEvent(event);
}

void TDlgBackground::OnDialogShow()
{
    PBC->SetColor(MaskColor);
    PBCWafer->SetColor(WaferColor);
    PBCBounds->SetColor(BoundsColor);
    CBShow->setChecked(ShowMask);
    CBWarn->setChecked(WarnMask);
    CBWafer->setChecked(ShowWafer);
    CBBounds->setChecked(ShowBounds);
    CBParent->setChecked(ShowParent);
    ComboMask->setCurrentIndex(MaskSizeIndex);
    ComboWaferSize->setCurrentIndex(WaferSizeIndex);
    // The stored size is shown even when a preset is selected; the preset table is consulted when
    // the user picks an entry.
    PrintMicrons(MaskWidth, HSize);
    PrintMicrons(MaskHeight, VSize);
    // Index 0 is "Custom", the one choice for which the size can be typed.
    HSize->setEnabled(MaskSizeIndex == 0);
    VSize->setEnabled(MaskSizeIndex == 0);
    LineStyleClick(BoundsLineStyle);
    PrintNumber(Transparency, TransparencyEdit);
}

// Choosing "Custom" unlocks the size boxes and keeps their numbers as a starting point. Any preset
// overwrites and locks both.
void TDlgBackground::ComboMaskSizeChange()
{
    const int index = ComboMask->currentIndex();
    if (index == 0) {
        HSize->setEnabled(true);
        VSize->setEnabled(true);
        return;
    }
    // The text must be filled in although the boxes get disabled, because OkButtonClick reads the
    // size from them and not from the preset table.
    PrintMicrons(MaskPresetSize(index), HSize);
    PrintMicrons(MaskPresetSize(index), VSize);
    HSize->setEnabled(false);
    VSize->setEnabled(false);
}

// The popup is created on first use and afterwards pointed at the box that was clicked. SetTarget
// has to come before Popup, or the choice would go to the previous box.
void TDlgBackground::OpenPopup(TKtColorBox* box)
{
    if (!popup_)
        popup_ = new TKtColorPopup(this, box);
    else
        popup_->SetTarget(box);
    popup_->Popup();
}

void TDlgBackground::PBCClick() { OpenPopup(PBC); }
void TDlgBackground::PBCWaferClick() { OpenPopup(PBCWafer); }
void TDlgBackground::PBCBoundsClick() { OpenPopup(PBCBounds); }

// The chosen color goes into the box, which holds it until OK copies it to the matching field.
void TDlgBackground::ColorDialog(TKtColorBox* box, const char16_t* caption)
{
    const int32_t chosen = DoSelectColorDlg(box->Color(), caption, 0);
    if (chosen != box->Color())
        box->SetColor(chosen);
}

void TDlgBackground::ShowColorDialog1Click() { ColorDialog(PBC, u"Select mask color..."); }
void TDlgBackground::ShowColorDialog2Click() { ColorDialog(PBCWafer, u"Select wafer outline color..."); }
void TDlgBackground::ShowColorDialog3Click() { ColorDialog(PBCBounds, u"Select symbol bounds color..."); }

void TDlgBackground::LineStyleButtonClick()
{
    // Opens the menu at the button's lower left corner, in screen coordinates as popup expects.
    PopupLineStyles->popup(LineStyleButton->mapToGlobal(QPoint(0, LineStyleButton->height())));
}

// Records the pending style and redraws the button; BoundsLineStyle itself changes on OK. Style 2
// is kept as 2, or as 2 + 5 = 7 when the text is light.
void TDlgBackground::LineStyleClick(int style)
{
    linePicture_ = style + (LightText() ? kDarkLines : 0);
    LineStyleButton->setIcon(LineStyleIcon(style, TextColor()));
}

void TDlgBackground::OkButtonClick()
{
    double width = 0, height = 0;
    // Both sizes are read before any field is assigned, so a bad entry changes nothing. The form
    // stays open and turns to page 0, the mask tab, where the two boxes are.
    if (GetCoordinate(Text(HSize), &width) || GetCoordinate(Text(VSize), &height)) {
        PageControl->setCurrentIndex(0);
        return;
    }
    MaskSizeIndex = ComboMask->currentIndex();
    MaskWidth = width;
    MaskHeight = height;
    WarnMask = CBWarn->isChecked();
    ShowMask = CBShow->isChecked();
    MaskColor = PBC->Color();
    ShowWafer = CBWafer->isChecked();
    WaferSizeIndex = ComboWaferSize->currentIndex();
    WaferColor = PBCWafer->Color();
    ShowBounds = CBBounds->isChecked();
    BoundsColor = PBCBounds->Color();
    // Takes the offset off again, 7 becoming 2. The test is on the number itself and not on
    // LightText, so a change of color scheme since the last click does no harm.
    BoundsLineStyle = linePicture_ >= kDarkLines ? linePicture_ - kDarkLines : linePicture_;
    ShowParent = CBParent->isChecked();
    // Unlike the sizes, an unreadable transparency does not hold up OK: the old value is passed in
    // as the fallback.
    Transparency = ReadTransparency(Text(TransparencyEdit), Transparency);
    done(mrOk);
}
