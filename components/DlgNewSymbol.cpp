/*
 * Asks for the name and origin of a new symbol and holds the name check other dialogs can share.
 * DlgInit copies the bounding box out of the settings and picks an origin button; OriginChange
 * turns that button into coordinates in the two edits. Typing in an edit drops the button choice,
 * so choice_ is either 1 to 9 or 0 for a typed origin. OkButtonClick reads the edits back and
 * writes the settings only when everything has passed.
 */
#include "components/DlgNewSymbol.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace {

constexpr int kMaxNameLength = 64;
constexpr int kPortableNameLength = 32;
constexpr int kWarningType = 3;
constexpr int kDefaultOrigin = 7;

bool PortableNameChar(char16_t c)
{
    // A space passes too, so a name with spaces gives no warning.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' '
           || c == u'_' || c == u'?' || c == u'$';
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

} // namespace

bool CheckSymbolName(const std::string& name, TSymbolNameRules rules, int helpContext)
{
    // Decoding first makes the limits count UTF-16 units instead of bytes: 40 two-byte letters
    // count as 40, not 80.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (rules == TSymbolNameRules::Errors) {
        if (text.size() > kMaxNameLength) {
            ShowQ6Error(u"A symbol name can have at most 64 characters.", helpContext);
            return false;
        }
        if (text.contains(u'(') || text.contains(u')')) {
            ShowQ6Error(u"A symbol name cannot contain the '(' or ')' characters!", helpContext);
            return false;
        }
        return true;
    }
    if (text.size() > kPortableNameLength)
        ShowQ6Message(u"Warning: The symbol name has more than 32 characters. Some file formats and other "
                      u"layout editors do not support this.",
                      kWarningType, helpContext);
    for (QChar c : text) {
        if (!PortableNameChar(c.unicode())) {
            ShowQ6Message(u"Warning: The symbol name contains characters that may not be supported by other "
                          u"layout editors.\nThe GDS-II file format and some other layout editors only allow "
                          u"A...Z, a...z, 0...9, underscore(_), question mark (?) and dollar sign ($). ",
                          kWarningType, helpContext);
            // One warning is enough, however many characters are unusual.
            break;
        }
    }
    return true;
}

TDlgNewSymbol::TDlgNewSymbol(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("New symbol..."));
    SetHelpContext(kHelpContext);
    SetClientSize(360, 120 + kBottomPanelHeight);
    KtFormLabel(this, "Label1", QStringLiteral("Name:"), QRect(12, 16, 60, 22));
    EditName = KtFormEdit(this, this, "EditName", QRect(80, 16, 264, 22), false);
    KtFormLabel(this, "Label2", QStringLiteral("Origin:"), QRect(12, 50, 60, 22));
    Origin = new TKtOrigin(this);
    Origin->setObjectName(QStringLiteral("Origin"));
    Origin->setGeometry(80, 48, 61, 61);
    Origin->SetSelectedButton(kDefaultOrigin);
    EditXorg = KtFormEdit(this, this, "EditXorg", QRect(152, 66, 90, 22));
    KtFormLabel(this, "Label3", QStringLiteral(","), QRect(245, 66, 8, 22));
    EditYorg = KtFormEdit(this, this, "EditYorg", QRect(254, 66, 90, 22));
    connect(Origin, &TKtOrigin::Change, this, &TDlgNewSymbol::OriginChange);
    // textEdited fires only for typing, not for text set by the program, so filling the edits in
    // OriginChange does not reset the choice.
    connect(EditXorg, &QLineEdit::textEdited, this, &TDlgNewSymbol::EditXorgChange);
    connect(EditYorg, &QLineEdit::textEdited, this, &TDlgNewSymbol::EditYorgChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgNewSymbol::OkButtonClick);
}

void TDlgNewSymbol::DlgInit(NewSymbolSettings* settings)
{
    settings_ = settings;
    // Without settings the box stays at zero, and OK later closes the dialog without storing
    // anything.
    if (!settings)
        return;
    xmin_ = settings->Xmin;
    ymin_ = settings->Ymin;
    xmax_ = settings->Xmax;
    ymax_ = settings->Ymax;
    EditName->setText(QString::fromStdString(settings->Name));
    const int choice = settings->OriginChoice;
    // A typed origin is stored as 0, so a dialog opened with those settings starts at the default
    // button again.
    Origin->SetSelectedButton(choice >= 1 && choice <= 9 ? choice : kDefaultOrigin);
    // Called directly, so the edits are filled whether or not setting the button signals a change.
    OriginChange();
}

void TDlgNewSymbol::OriginChange()
{
    const int k = Origin->SelectedButton();
    // No button selected (0) leaves the edits alone, which protects coordinates the user has
    // typed.
    if (k < 1 || k > 9)
        return;
    choice_ = k;
    // Buttons run left to right from the top row, while y grows upwards, so row 0 takes ymax_. For
    // a box from (0, 0) to (10, 4), button 6 gives column 2 and row 1, hence x = 10 and y = 2.
    const int column = (k - 1) % 3;
    const int row = (k - 1) / 3;
    const double x = column == 0 ? xmin_ : column == 1 ? (xmin_ + xmax_) * 0.5 : xmax_;
    const double y = row == 0 ? ymax_ : row == 1 ? (ymin_ + ymax_) * 0.5 : ymin_;
    PrintMicrons(x, EditXorg);
    PrintMicrons(y, EditYorg);
}

void TDlgNewSymbol::EditXorgChange()
{
    choice_ = 0;
    Origin->SetSelectedButton(0);
}

void TDlgNewSymbol::EditYorgChange()
{
    EditXorgChange();
}

void TDlgNewSymbol::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const std::string name = EditName->text().toStdString();
    if (!CheckSymbolName(name, TSymbolNameRules::Errors, HelpContext()))
        return;
    double x = 0, y = 0;
    // GetCoordinate returns true on failure. A bad X stops the test before Y is read, and the
    // dialog stays open with the settings unchanged.
    if (GetCoordinate(Text(EditXorg), &x) || GetCoordinate(Text(EditYorg), &y))
        return;
    // Warnings come last, so an entry that is refused does not show them first. The result is
    // ignored because warnings do not refuse a name.
    CheckSymbolName(name, TSymbolNameRules::Warnings, HelpContext());
    settings_->OriginX = x;
    settings_->OriginY = y;
    settings_->Name = name;
    settings_->OriginChoice = choice_;
    done(mrOk);
}
