/*
 * Builds the text object form in code, fills it from a caller's record and writes that record back
 * on OK. DlgInit keeps the record's pointer in settings_, so the record must stay alive until the
 * dialog is closed, and OkButtonClick parses the numeric edits into locals before it touches the
 * record. Scales are stored as factors and shown as percentages; while the aspect lock is checked,
 * the Y edit is disabled and follows the X edit. The font list is painted by the dialog itself,
 * through a small delegate that calls back into FontComboDrawItem.
 */
#include "components/DlgText.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFontList.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEditLeft = 80;
constexpr int kEdit2Left = 192;
constexpr int kEditWidth = 100;
constexpr int kEditHeight = 22;

// Top of a form row in pixels: row 2 starts at 14 + 2 * 28 = 70.
int RowY(int row) { return kTop + row * kPitch; }

// The font list's entries, each drawn by the dialog.
class FontItemDelegate : public QStyledItemDelegate {
public:
    // The dialog pointer is only borrowed; the parent, here the combo box, deletes the delegate.
    FontItemDelegate(const TDlgText* dialog, QObject* parent) : QStyledItemDelegate(parent), dialog_(dialog) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        dialog_->FontComboDrawItem(painter, option, index);
    }

private:
    const TDlgText* dialog_;
};

} // namespace

TDlgText::TDlgText(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Text..."));
    SetHelpContext(kHelpContext);
    // Rows 0 to 8 are in use, so RowY(9) = 266 is where the next one would start; 8 pixels of
    // margin follow before the bottom panel.
    SetClientSize(420, RowY(9) + 8 + kBottomPanelHeight);

    const auto label = [this](const char* name, const QString& text, int x, int row, int width = 66) {
        return KtFormLabel(this, name, text, QRect(x, RowY(row), width, kEditHeight));
    };
    const auto edit = [this](const char* name, int x, int row, int width, bool numeric) {
        return KtFormEdit(this, this, name, QRect(x, RowY(row), width, kEditHeight), numeric);
    };
    label("Label1", QStringLiteral("Text:"), kLabelLeft, 0);
    EditText = edit("EditText", kEditLeft, 0, 320, false);
    label("Label2", QStringLiteral("Position:"), kLabelLeft, 1);
    EditX = edit("EditX", kEditLeft, 1, kEditWidth, true);
    label("Label3", QStringLiteral(","), kEditLeft + kEditWidth + 3, 1, 8);
    EditY = edit("EditY", kEdit2Left, 1, kEditWidth, true);
    label("Label4", QStringLiteral("X-scale:"), kLabelLeft, 2);
    EditXscale = edit("EditXscale", kEditLeft, 2, kEditWidth, true);
    label("Label5", QStringLiteral("%"), kEditLeft + kEditWidth + 3, 2, 12);
    label("Label6", QStringLiteral("Y-scale:"), kLabelLeft, 3);
    EditYscale = edit("EditYscale", kEditLeft, 3, kEditWidth, true);
    label("Label7", QStringLiteral("%"), kEditLeft + kEditWidth + 3, 3, 12);
    CheckLockAspect = new QCheckBox(QStringLiteral("Lock aspect ratio"), this);
    CheckLockAspect->setObjectName(QStringLiteral("CheckLockAspect"));
    // At 84 pixels, midway between the tops of the X-scale row (70) and the Y-scale row (98).
    CheckLockAspect->setGeometry(kEdit2Left + 10, RowY(2) + 14, 200, kEditHeight);

    label("Label8", QStringLiteral("Font:"), kLabelLeft, 4);
    FontCombo = new QComboBox(this);
    FontCombo->setObjectName(QStringLiteral("FontCombo"));
    FontCombo->setGeometry(kEditLeft, RowY(4), 220, kEditHeight + 2);
    FontCombo->setMaxVisibleItems(15);
    FontCombo->setItemDelegate(new FontItemDelegate(this, FontCombo));
    label("Label9", QStringLiteral("Style:"), kLabelLeft, 5);
    BoldButton = new TKtOnOffButton(QStringLiteral("B"), this);
    BoldButton->setObjectName(QStringLiteral("BoldButton"));
    BoldButton->setGeometry(kEditLeft, RowY(5), 24, 24);
    QFont bold = BoldButton->font();
    bold.setBold(true);
    BoldButton->setFont(bold);
    ItalicButton = new TKtOnOffButton(QStringLiteral("I"), this);
    ItalicButton->setObjectName(QStringLiteral("ItalicButton"));
    ItalicButton->setGeometry(kEditLeft + 28, RowY(5), 24, 24);
    QFont italic = ItalicButton->font();
    italic.setItalic(true);
    ItalicButton->setFont(italic);
    label("Label10", QStringLiteral("Height:"), kLabelLeft, 6);
    EditHeight = edit("EditHeight", kEditLeft, 6, kEditWidth, true);
    label("Label11", QStringLiteral("Angle:"), kLabelLeft, 7);
    EditAngle = edit("EditAngle", kEditLeft, 7, kEditWidth, true);
    label("Label12", QStringLiteral("degrees"), kEditLeft + kEditWidth + 3, 7, 60);
    label("Label13", QStringLiteral("Layer:"), kLabelLeft, 8);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(kEditLeft, RowY(8), 220, kEditHeight + 2);

    FillComboBoxWithFonts(FontCombo, nullptr);
    const QPalette p = palette();
    // The palette is read once, here. FontComboDrawItem paints from these copies, so a later
    // palette change does not reach the list.
    listColor_ = p.color(QPalette::Base);
    highlightColor_ = p.color(QPalette::Highlight);
    textColor_ = p.color(QPalette::ButtonText);
    highlightTextColor_ = p.color(QPalette::HighlightedText);

    // textChanged fires for setText as well as for typing, so a scale printed by DlgInit also
    // passes through EditXscaleChange; clicked does not fire for setChecked.
    connect(EditXscale, &QLineEdit::textChanged, this, &TDlgText::EditXscaleChange);
    connect(CheckLockAspect, &QCheckBox::clicked, this, &TDlgText::CheckLockAspectClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgText::OkButtonClick);
}

QFont TDlgText::ItemFont(int index) const
{
    if (index < 0 || index >= FontCombo->count())
        return font();
    const QString family = FontCombo->itemText(index);
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin))
        return font();
    QFont f(family);
    // The family's own font takes the dialog's point size, so the entries differ in face but not
    // in nominal size.
    f.setPointSizeF(font().pointSizeF());
    return f;
}

void TDlgText::FontComboDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    // Either flag is enough: an entry that only has the focus is painted in the selection colours
    // too.
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    painter->save();
    painter->fillRect(option.rect, selected ? highlightColor_ : listColor_);
    painter->setPen(selected ? highlightTextColor_ : textColor_);
    const QFont f = ItemFont(index.row());
    painter->setFont(f);
    const QRect r = option.rect.adjusted(2, 0, -2, 0);
    // Measured with the font that draws the name, since the same text has another width in another
    // face. The rectangle already leaves 2 pixels free on each side.
    const QString name = QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter->restore();
}

// A null record leaves the controls as they are, and OK then closes the dialog without storing
// anything.
void TDlgText::DlgInit(TextobjSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    EditText->setText(QString::fromStdString(settings->Text));
    PrintMicrons(settings->PositionX, EditX);
    PrintMicrons(settings->PositionY, EditY);
    // A factor of 0.5 is shown as 50. X goes before Y because, with the lock still checked from an
    // earlier call, the X change copies its text into Y; printing Y afterwards restores its own
    // value.
    PrintDouble(settings->ScaleX * 100, EditXscale);
    PrintDouble(settings->ScaleY * 100, EditYscale);
    // The lock state is derived from the factors: exactly equal ones start locked. setChecked does
    // not run CheckLockAspectClick, so the Y edit is enabled or disabled here.
    const bool locked = settings->ScaleX == settings->ScaleY;
    CheckLockAspect->setChecked(locked);
    EditYscale->setEnabled(!locked);
    // An empty name keeps the list's current choice. fromUtf16 gets no length, so the name must
    // end with a zero.
    if (settings->FontName[0])
        SelectFontFace(FontCombo, QString::fromUtf16(settings->FontName));
    BoldButton->SetDown(settings->Bold);
    ItalicButton->SetDown(settings->Italic);
    PrintMicrons(settings->Height, EditHeight);
    PrintDouble(settings->Angle, EditAngle);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
}

// Checking the box overwrites Y with X at once; unchecking keeps the copied text and makes it
// editable again.
void TDlgText::CheckLockAspectClick()
{
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
    EditYscale->setEnabled(!CheckLockAspect->isChecked());
}

// Copies the raw text, so half-typed input is mirrored as well and is not parsed until OK.
void TDlgText::EditXscaleChange()
{
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
}

void TDlgText::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    double x = 0, y = 0, sx = 0, sy = 0, angle = 0, height = 0;
    // The readers return true on failure. The chain stops at the first field that fails, and the
    // dialog stays open with the record unchanged.
    if (GetCoordinate(text(EditX), &x) || GetCoordinate(text(EditY), &y) || GetDouble(text(EditXscale), &sx) ||
        GetDouble(text(EditYscale), &sy) || GetDouble(text(EditAngle), &angle) ||
        GetCoordinate(text(EditHeight), &height))
        return;
    settings_->Text = EditText->text().toStdString();
    settings_->PositionX = x;
    settings_->PositionY = y;
    settings_->ScaleX = sx / 100;
    settings_->ScaleY = sy / 100;
    // At most 31 UTF-16 units are taken. Clearing the whole array first keeps the tail of a longer
    // old name from following a shorter new one.
    const std::u16string face = FontCombo->currentText().left(31).toStdU16String();
    std::fill(std::begin(settings_->FontName), std::end(settings_->FontName), u'\0');
    std::copy(face.begin(), face.end(), settings_->FontName);
    settings_->Height = height;
    settings_->Angle = angle;
    settings_->Bold = BoldButton->Down();
    settings_->Italic = ItalicButton->Down();
    // With a negative index the record keeps the layer it had.
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}
