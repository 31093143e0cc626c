/*
 * Gives the dialogs their common frame: a bottom panel whose buttons keep their distance from the
 * right edge, Escape and close handling, and the return of the focus after a modal run. Edits
 * bound with BindKtExit have expressions replaced by their value when they lose the focus or OK is
 * clicked, so a derived OK handler reads the finished text. The Get functions parse such texts and
 * return true when the text was refused and the user has been told. Further helpers fill font and
 * layer combo boxes.
 */
#include "components/KtDlgBase.h"

#include "components/KtDialogs.h"
#include "components/KtLayerSwatch.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"
#include "foundation/KtParser.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QHideEvent>
#include <QTimer>

namespace {

TKtHelpHandler g_helpHandler = nullptr;

const char* const kNumericEdit = "ktNumericEdit";

bool IsNumericEdit(const QObject* o)
{
    return o && o->property(kNumericEdit).toBool();
}

bool IsReaderBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Vertical tab and form feed are skipped only in front of a number; they do not count as the
// blanks that CoordinateQuote looks for inside it.
bool IsLeadingSpace(char16_t c)
{
    return IsReaderBlank(c) || c == u'\v' || c == u'\f';
}

// What the length reader quotes of a text it refused: its first 30
// characters, with the first comma shown as a point when the reader retried
// it as the decimal separator (the number stopped right at that comma).
QString CoordinateQuote(const std::string& text)
{
    QString work = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).left(30);
    const qsizetype comma = work.indexOf(u',');
    if (comma < 0)
        return work;
    qsizetype start = 0;
    while (start < comma && IsLeadingSpace(work[start].unicode()))
        ++start;
    const QString number = work.mid(start, comma - start);
    if (number.isEmpty())
        return work;
    // A blank before the comma means that the number ended earlier, so "1 2,5" is quoted
    // unchanged. For "12,5x" the part "12" reads as a number and the quote becomes "12.5x".
    for (QChar c : number) {
        if (IsReaderBlank(c.unicode()))
            return work;
    }
    double ignored = 0;
    if (!GetDoubleNoMessage(number.toStdString(), &ignored))
        work[comma] = u'.';
    return work;
}

QPixmap MaskedSwatch(const TQ5Layer& layer, qreal scale)
{
    return KtLayerSwatch(layer, scale, TKtDlgBase::kSwatchWidth, TKtDlgBase::kSwatchHeight);
}

} // namespace

QPixmap KtLayerSwatch(const TQ5Layer& layer, qreal scale, int width, int height)
{
    QImage swatch(width, height, QImage::Format_ARGB32);
    QImage mask(swatch.size(), QImage::Format_ARGB32);
    // QImage does not initialise its pixels, so the swatch relies on DrawBitmap painting both
    // images completely.
    layer.DrawBitmap(&swatch, &mask);
    for (int y = 0; y < swatch.height(); ++y) {
        auto* s = reinterpret_cast<QRgb*>(swatch.scanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        // The mask's brightness becomes transparency: white (255) gives alpha 0, black gives 255.
        // ARGB32 is not premultiplied, so the colour parts stay as drawn.
        for (int x = 0; x < swatch.width(); ++x)
            s[x] = qRgba(qRed(s[x]), qGreen(s[x]), qBlue(s[x]), 255 - qGray(m[x]));
    }
    // Scaled to device pixels and then marked with the ratio, the picture keeps its logical size:
    // a width of 16 at scale 1.5 has 24 pixels but still takes up 16.
    const QSize scaled(static_cast<int>(width * scale), static_cast<int>(height * scale));
    QPixmap pixmap = QPixmap::fromImage(swatch.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

bool IsLightColor(const QColor& color)
{
    // 381 is 3 * 127, so a grey of 128 (sum 384) is light and one of 127 is not. Alpha plays no
    // part.
    return color.red() + color.green() + color.blue() > 381;
}

QLabel* KtFormLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

QLineEdit* KtFormEdit(TKtDlgBase* dialog, QWidget* parent, const char* name, const QRect& place, bool numeric)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    if (numeric)
        dialog->BindKtExit(edit);
    return edit;
}

// Returns the previous handler so that the caller can put it back. With a null handler the Help
// button reports that there is no help.
TKtHelpHandler SetKtHelpHandler(TKtHelpHandler handler)
{
    TKtHelpHandler old = g_helpHandler;
    g_helpHandler = handler;
    return old;
}

TKtDlgBase::TKtDlgBase(QWidget* owner)
    : QDialog(owner)
{
    // The panel comes before the buttons: AddButton makes them its children, and PlaceButton
    // measures against its width.
    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    BottomPanel->setGeometry(0, kDesignHeight - kBottomPanelHeight, kDesignWidth, kBottomPanelHeight);

    OkButton = AddButton(QStringLiteral("Ok"), kOkLeft);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = AddButton(QStringLiteral("Cancel"), kCancelLeft);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton = AddButton(QStringLiteral("Help"), kHelpLeft);
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    // Enter presses OK without leaving the edit: evaluate it first. This
    // runs before the derived dialogs' own OK handlers.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        if (IsNumericEdit(focusWidget()))
            KtExit(focusWidget());
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(HelpButton, &QPushButton::clicked, this, &TKtDlgBase::HelpButtonClick);

    SetClientSize(kDesignWidth, kDesignHeight);

    const QPalette pal = palette();
    textColor_ = pal.color(QPalette::ButtonText);
    backgroundColor_ = pal.color(QPalette::Button);
    lightText_ = IsLightColor(textColor_);
}

QPushButton* TKtDlgBase::AddButton(const QString& caption, int x)
{
    auto* button = new QPushButton(caption, BottomPanel);
    button->resize(kButtonWidth, kButtonHeight);
    PlaceButton(button, x);
    return button;
}

void TKtDlgBase::PlaceButton(QPushButton* button, int x)
{
    button->move(x, kButtonTop);
    // The gap runs from the button's left edge to the panel's right edge. With a panel 400 wide
    // and x = 300 it is 100, and once the panel is 500 wide the button moves to 400. Placing a
    // button again replaces its gap, so each button has one anchor.
    const int gap = BottomPanel->width() - x;
    for (Anchor& a : anchors_) {
        if (a.button == button) {
            a.rightGap = gap;
            return;
        }
    }
    anchors_.push_back({button, gap});
}

void TKtDlgBase::SetClientSize(int width, int height)
{
    if (sizeable_) {
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }
    // Qt holds back the resize event of a hidden widget until it is shown. Laying out here gives
    // the panel its new width at once, which a PlaceButton call right after this needs.
    LayoutBottomPanel();
}

void TKtDlgBase::SetSizeable(bool sizeable)
{
    sizeable_ = sizeable;
    if (sizeable) {
        // setFixedSize has set both limits to one size, so both must be opened before the user can
        // resize the dialog.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

void TKtDlgBase::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutBottomPanel();
}

void TKtDlgBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, such as a restore after minimising, and
    // must not replace the widget remembered at the real opening.
    if (event->spontaneous())
        return;
    QWidget* focus = QApplication::focusWidget();
    // After another dialog nobody may hold the focus: the owner's window
    // still knows the child that had it last.
    if ((!focus || focus->window() == this) && parentWidget())
        focus = parentWidget()->window()->focusWidget();
    returnFocus_ = focus && focus->window() != this ? focus : nullptr;
}

void TKtDlgBase::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous() || !isModal() || !returnFocus_)
        return;
    const QPointer<QWidget> back = returnFocus_;
    // Runs from the event loop, after the hide is finished. It captures only the widget, not the
    // dialog, which may be destroyed by then, and it leaves the focus alone if another visible
    // widget has it.
    QTimer::singleShot(0, back, [back] {
        const QWidget* now = QApplication::focusWidget();
        if (!back || !back->isVisible() || !back->isEnabled() || (now && now->isVisible()))
            return;
        back->window()->activateWindow();
        back->setFocus(Qt::OtherFocusReason);
    });
}

void TKtDlgBase::LayoutBottomPanel()
{
    const int w = width();
    BottomPanel->setGeometry(0, height() - kBottomPanelHeight, w, kBottomPanelHeight);
    for (const Anchor& a : anchors_)
        a.button->move(w - a.rightGap, kButtonTop);
}

QPushButton* TKtDlgBase::EscapeButton() const
{
    return CancelButton->isVisibleTo(this) && CancelButton->isEnabled() ? CancelButton : nullptr;
}

void TKtDlgBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape answers only through a visible button, as the boxes
        // with a single OK or Yes/No expect.
        if (QPushButton* b = EscapeButton())
            b->click();
        // Accepted even without a button: passed on, the key would make QDialog call reject() and
        // close the box.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog also calls this when the window is closed from its title bar. Its own result would be 0,
// which equals mrNone, so callers get mrCancel instead.
void TKtDlgBase::reject()
{
    done(mrCancel);
}

void TKtDlgBase::HelpButtonClick()
{
    if (helpContext_ != 0 && g_helpHandler)
        g_helpHandler(helpContext_);
    else
        ShowQ6Error(u"No Help available");
}

void TKtDlgBase::BindKtExit(QLineEdit* edit)
{
    // The property marks the edit as bound; eventFilter and the OK handler both recognise it by
    // that mark.
    if (!edit || IsNumericEdit(edit))
        return;
    edit->setProperty(kNumericEdit, true);
    edit->installEventFilter(this);
}

bool TKtDlgBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && IsNumericEdit(watched))
        KtExit(watched);
    // The event is passed on, since the edit still has to handle losing the focus.
    return QDialog::eventFilter(watched, event);
}

void TKtDlgBase::KtExit(QObject* sender)
{
    auto* edit = qobject_cast<QLineEdit*>(sender);
    if (!edit)
        return;
    const std::string text = edit->text().toStdString();
    if (!IsExpression(text))
        return;
    double value = 0;
    // An expression that cannot be evaluated stays as typed and raises no box here.
    if (EvaluateExpression(text, &value) == 0)
        PrintDouble(value, edit);
}

// True means failure: the text was refused and the error box has been shown, so the caller should
// stop. GetDouble and GetNumber follow the same rule.
bool TKtDlgBase::GetCoordinate(const std::string& text, double* value)
{
    if (!GetCoordinateNoMessage(text, value))
        return false;
    NotAValidNumber(CoordinateQuote(text).toStdString());
    return true;
}

bool TKtDlgBase::GetDouble(const std::string& text, double* value)
{
    if (!GetDoubleNoMessage(text, value))
        return false;
    NotAValidNumber(text);
    return true;
}

bool TKtDlgBase::GetNumber(const std::string& text, int* value)
{
    if (!GetNumberNoMessage(text, value))
        return false;
    NotAValidNumber(text);
    return true;
}

void TKtDlgBase::NotAValidNumber(const std::string& text)
{
    // Cut after decoding, so that no multi-byte UTF-8 sequence is split. A longer text is quoted
    // by its first 20 characters.
    const QString quoted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).left(20);
    const QString message = QStringLiteral("'%1' is not a valid number").arg(quoted);
    ShowQ6Error(message.toStdU16String().c_str(), helpContext_);
}

void TKtDlgBase::FillComboBoxWithFonts(QComboBox* combo, const char16_t* name)
{
    combo->setUpdatesEnabled(false);
    combo->clear();
    for (const QString& family : QFontDatabase::families()) {
        if (family.toUpper() == QLatin1String("DEFAULT") || family.startsWith(u'@'))
            continue;
        // Outline fonts only: the text tools turn glyphs into polygons.
        if (QFontDatabase::isScalable(family) && !QFontDatabase::isBitmapScalable(family))
            combo->addItem(family);
    }
    // Adding to an empty combo box selects its first entry, so the index is set explicitly: -1, no
    // selection, for a null name or a font not in the list.
    combo->setCurrentIndex(name ? combo->findText(QString::fromUtf16(name), Qt::MatchExactly) : -1);
    combo->setUpdatesEnabled(true);
}

int TKtDlgBase::FillComboBoxExWithLayers(QComboBox* combo, const TQ5Layer* layers, int selectedId)
{
    combo->setUpdatesEnabled(false);
    LyrImages.clear();
    const qreal scale = combo->devicePixelRatioF();
    for (const TQ5Layer* l = layers; l; l = l->Next)
        LyrImages.push_back(MaskedSwatch(*l, scale));

    combo->clear();
    combo->setIconSize(QSize(kSwatchWidth, kSwatchHeight));
    // An id that is not found selects the first layer; if several layers share the id, the last
    // one wins. An empty list ends with no selection.
    int selected = 0;
    int index = 0;
    for (const TQ5Layer* l = layers; l; l = l->Next, ++index) {
        const QString name = l->LongName.empty() ? QStringLiteral("Layer %1").arg(l->Id)
                                                 : QString::fromStdString(l->LongName);
        combo->addItem(QIcon(LyrImages[static_cast<std::size_t>(index)]), name);
        if (l->Id == selectedId)
            selected = index;
    }
    combo->setCurrentIndex(index > 0 ? selected : -1);
    combo->setUpdatesEnabled(true);
    return index;
}

// Returns the layer's id, not its position. The entry's index is counted off along the list, so
// the list must have the same order as when the combo box was filled. No selection, or a list that
// is now too short, gives -1.
int TKtDlgBase::GetLayerIndex(const QComboBox* combo, const TQ5Layer* layers) const
{
    int index = combo->currentIndex();
    if (index < 0)
        return -1;
    const TQ5Layer* l = layers;
    while (l && index-- > 0)
        l = l->Next;
    return l ? l->Id : -1;
}
