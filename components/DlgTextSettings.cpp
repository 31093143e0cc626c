/*
 * Lets the user edit the text defaults in a modal loop run by Execute. Execute creates the dialog
 * on the stack, has Fill load the record and, after each OK, has Read parse the fields; when
 * parsing fails, the same dialog is shown again. The OK handler itself only closes the dialog, so
 * the record is written in Read alone, once both numbers are known to be readable.
 */
#include "components/DlgTextSettings.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFontList.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kEditHeight = 22;
constexpr int kEditLeft = 80;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// One flag picks the look: true gives an upright bold letter, false an italic one that is not
// bold. The point size comes from the button's own font.
TKtOnOffButton* StyleButton(QWidget* parent, const char* name, const QString& caption, bool bold, int x, int y)
{
    auto* b = new TKtOnOffButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 24, 24);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSizeF(b->font().pointSizeF());
    f.setBold(bold);
    f.setItalic(!bold);
    b->setFont(f);
    return b;
}

} // namespace

TDlgTextSettings::TDlgTextSettings(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Text settings..."));
    SetHelpContext(kHelpContext);
    SetClientSize(340, 4 * 30 + 20 + kBottomPanelHeight);

    KtFormLabel(this, "Label1", QStringLiteral("Font:"), QRect(12, 14, 60, kEditHeight));
    FontCombo = KtFontCombo(this, this, "FontCombo", QRect(kEditLeft, 14, 240, kEditHeight + 2));
    // The cast is unchecked: it relies on KtFontCombo having installed a delegate of this type.
    FontList = static_cast<TKtFontListDelegate*>(FontCombo->itemDelegate());
    KtFormLabel(this, "Label2", QStringLiteral("Height:"), QRect(12, 44, 60, kEditHeight));
    EditHeight = KtFormEdit(this, this, "EditHeight", QRect(kEditLeft, 44, 100, kEditHeight));
    KtFormLabel(this, "Label3", QStringLiteral("Style:"), QRect(12, 74, 60, kEditHeight));
    BoldButton = StyleButton(this, "BoldButton", QStringLiteral("B"), true, kEditLeft, 73);
    ItalicButton = StyleButton(this, "ItalicButton", QStringLiteral("I"), false, kEditLeft + 28, 73);
    KtFormLabel(this, "Label4", QStringLiteral("Angle:"), QRect(12, 104, 60, kEditHeight));
    EditAngle = KtFormEdit(this, this, "EditAngle", QRect(kEditLeft, 104, 100, kEditHeight));
    KtFormLabel(this, "Label5", QStringLiteral("degrees"), QRect(kEditLeft + 104, 104, 60, kEditHeight));

    FillComboBoxWithFonts(FontCombo, nullptr);
    connect(OkButton, &QPushButton::clicked, this, &TDlgTextSettings::OkButtonClick);
}

// Closes without looking at the fields; a value that cannot be read is found by Execute
// afterwards.
void TDlgTextSettings::OkButtonClick() { done(mrOk); }

void TDlgTextSettings::Fill(const TextSettings& s)
{
    if (s.FaceName[0]) {
        // The search is limited to 32 units, so a name that fills the array without a closing zero
        // still ends there.
        const std::u16string face(s.FaceName, std::find(s.FaceName, s.FaceName + 32, u'\0'));
        SelectFontFace(FontCombo, QString::fromStdU16String(face));
    }
    BoldButton->SetDown(s.Bold);
    ItalicButton->SetDown(s.Italic);
    PrintMicrons(s.Height, EditHeight);
    // An angle of 45 is handed to the length printer as 45000; Read divides by the same 1000.
    PrintMicrons(s.Angle * 1000.0, EditAngle);
}

bool TDlgTextSettings::Read(TextSettings* s)
{
    double height = 0, angle = 0;
    // The angle is read by the length reader and scaled back, so that it
    // takes the same forms ("1,5") as the lengths.
    if (GetCoordinate(Text(EditHeight), &height) || GetCoordinate(Text(EditAngle), &angle))
        return false;
    // Reached only after both numbers were read, so a failed attempt leaves the record as it was.
    // The name is cut to 31 units, which leaves a zero behind it in the 32-unit array.
    const std::u16string face = FontCombo->currentText().left(31).toStdU16String();
    std::fill(std::begin(s->FaceName), std::end(s->FaceName), u'\0');
    std::copy(face.begin(), face.end(), s->FaceName);
    s->Bold = BoldButton->Down();
    s->Italic = ItalicButton->Down();
    // The sign of a height is dropped: -2500 is stored as 2500. The angle keeps its sign.
    s->Height = std::fabs(height);
    s->Angle = angle / 1000.0;
    return true;
}

bool TDlgTextSettings::Execute(QWidget* owner, TextSettings* settings)
{
    TDlgTextSettings dialog(owner);
    if (settings)
        dialog.Fill(*settings);
    for (;;) {
        if (ExecDialog(&dialog) != mrOk)
            return false;
        // Without a record there is nothing to parse, and the first OK ends the loop with true.
        if (!settings || dialog.Read(settings))
            return true;
    }
}
