/*
 * Two fixed-size dialogs whose combo boxes start empty: the constructors only lay out the widgets,
 * and the caller fills the lists and reads the choices afterwards. The first also turns its two
 * position edits into X and Y when OK is clicked, and stays open while either text fails to parse.
 * The second has nothing to check and simply closes.
 */
#include "core/document/DlgSelectSymbol.h"

#include "components/KtDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kHelpContext = 2530;
constexpr int kReplaceHelpContext = 4010;
constexpr int kWidth = 360;
constexpr int kRowHeight = 36;
constexpr int kEditHeight = 22;

QComboBox* ChoiceBox(QWidget* owner, const char* name, const QRect& at)
{
    auto* box = new QComboBox(owner);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    box->setGeometry(at);
    return box;
}

} // namespace

TDlgSelectSymbol::TDlgSelectSymbol(QWidget* owner) : TKtDlgBase(owner)
{
    setObjectName(QStringLiteral("TDLGSELECTSYMBOL"));
    setWindowTitle(QStringLiteral("Select symbol..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kWidth, 12 + 2 * kRowHeight + kBottomPanelHeight);

    Label1 = KtFormLabel(this, "Label1", QStringLiteral("Name:"), QRect(12, 12, 110, kEditHeight));
    SymbolComboBox = ChoiceBox(this, "SymbolComboBox", QRect(130, 12, 218, kEditHeight + 2));

    const int y = 12 + kRowHeight;
    Label2 = KtFormLabel(this, "Label2", QStringLiteral("Place instance at:"), QRect(12, y, 116, kEditHeight));
    EditXorg = KtFormEdit(this, this, "EditXorg", QRect(130, y, 100, kEditHeight));
    Label3 = KtFormLabel(this, "Label3", QStringLiteral(","), QRect(234, y, 10, kEditHeight));
    EditYorg = KtFormEdit(this, this, "EditYorg", QRect(248, y, 100, kEditHeight));

    connect(OkButton, &QPushButton::clicked, this, &TDlgSelectSymbol::OkButtonClick);
}

void TDlgSelectSymbol::HidePosition()
{
    // OkButtonClick still parses the hidden edits, so they must hold text it can read; otherwise
    // the dialog would refuse OK with no visible field to correct.
    EditXorg->setText(QStringLiteral("0"));
    EditYorg->setText(QStringLiteral("0"));
    Label2->hide();
    EditXorg->hide();
    Label3->hide();
    EditYorg->hide();
    // One row fewer: 12 + 36 = 48 above the bottom panel instead of 12 + 2 * 36 = 84.
    SetClientSize(kWidth, 12 + kRowHeight + kBottomPanelHeight);
}

void TDlgSelectSymbol::OkButtonClick()
{
    // GetCoordinate returns nonzero when the text cannot be read. The results go to locals first,
    // so a bad Y text does not leave a new X beside an old Y.
    double x = 0, y = 0;
    if (GetCoordinate(EditXorg->text().toStdString(), &x)) {
        EditXorg->setFocus();
        return;
    }
    if (GetCoordinate(EditYorg->text().toStdString(), &y)) {
        EditYorg->setFocus();
        return;
    }
    X = x;
    Y = y;
    done(mrOk);
}

TDlgReplaceInstances::TDlgReplaceInstances(QWidget* owner) : TKtDlgBase(owner)
{
    setObjectName(QStringLiteral("TDLGREPLACEINSTANCES"));
    setWindowTitle(QStringLiteral("Replace symbol instances..."));
    SetHelpContext(kReplaceHelpContext);
    SetClientSize(kWidth, 12 + 4 * kRowHeight + kBottomPanelHeight);

    Label1 = KtFormLabel(this, "Label1", QStringLiteral("Symbol instance(s) to be replaced:"),
                         QRect(12, 12, 336, kEditHeight));
    SymbolComboBox = ChoiceBox(this, "SymbolComboBox", QRect(12, 12 + kEditHeight, 336, kEditHeight + 2));
    // Label and combo box share a block of two rows: the labels sit at 12 and 84, the combo boxes
    // 22 below them.
    const int y = 12 + 2 * kRowHeight;
    Label2 = KtFormLabel(this, "Label2", QStringLiteral("Replace symbol instance(s) by:"),
                         QRect(12, y, 336, kEditHeight));
    NewSymbolComboBox = ChoiceBox(this, "NewSymbolComboBox", QRect(12, y + kEditHeight, 336, kEditHeight + 2));

    connect(OkButton, &QPushButton::clicked, this, &TDlgReplaceInstances::OkButtonClick);
}

void TDlgReplaceInstances::OkButtonClick()
{
    done(mrOk);
}
