/*
 * Asks a question and takes one line of text, or one choice from a list, together with an optional
 * check box; the answer stays in the public widgets. The constructor makes all the controls but
 * hides the list and the check box, which UseComboBox and ShowCheckBox bring in. FitToText stacks
 * question, input and check box from the top and raises the minimum height; it runs again when the
 * question or the check box changes and on each resize. Keys meant for the edit pass through
 * eventFilter first.
 */
#include "components/KtDlgInput.h"

#include "components/KtDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int kContentLeft = 68;
constexpr int kContentTop = 17;
constexpr int kImageLeft = 18;
constexpr int kImageSize = 32;

// Backspace, Tab and the like carry such codes as their text, so they must not be measured against
// the allowed characters.
bool IsControlChar(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

} // namespace

TKtDlgInput::TKtDlgInput(QWidget* owner)
    : TKtDlgBase(owner)
    , question_(QStringLiteral("Enter data:"))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Vorant 6"));
    SetSizeable(true);
    SetClientSize(kClientWidth, kClientHeight);
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kImageLeft, kContentTop, kImageSize, kImageSize);
    Image1->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(kImageSize, kImageSize));

    Content = new QLabel(this);
    Content->setObjectName(QStringLiteral("Content"));
    Content->setTextFormat(Qt::PlainText);
    Content->setWordWrap(true);
    Content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Content->move(kContentLeft, kContentTop);

    EditBox = new QLineEdit(this);
    EditBox->setObjectName(QStringLiteral("EditBox"));
    EditBox->installEventFilter(this);
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox"));
    ComboBox->setEditable(false);
    ComboBox->hide();
    CB = new QCheckBox(this);
    CB->setObjectName(QStringLiteral("CB"));
    CB->hide();

    // The question and the edit come first in the focus chain.
    setTabOrder(EditBox, CB);
    setTabOrder(CB, OkButton);
    EditBox->setFocus();
    FitToText();
}

void TKtDlgInput::SetQuestion(const QString& title, const QString& question, int helpContext)
{
    setWindowTitle(title);
    question_ = question;
    SetHelpContext(helpContext);
    if (helpContext == 0) {
        HelpButton->hide();
        // Read before Cancel moves to Help's place; read afterwards, it would put OK on top of
        // Cancel.
        const int cancelLeft = CancelButton->x();
        PlaceButton(CancelButton, HelpButton->x());
        PlaceButton(OkButton, cancelLeft);
    }
    FitToText();
}

void TKtDlgInput::ShowCheckBox(const QString& caption, bool checked)
{
    CB->setText(caption);
    CB->setChecked(checked);
    // Must come before FitToText, which counts the check box's height only while the box is not
    // hidden.
    CB->show();
    SetClientSize(width(), height() + CB->sizeHint().height());
    FitToText();
}

void TKtDlgInput::UseComboBox(const QStringList& choices, int initial)
{
    EditBox->clear();
    EditBox->hide();
    CancelButton->hide();
    // Hidden buttons keep their position, so OK can take over the place Cancel had.
    PlaceButton(OkButton, CancelButton->x());
    ComboBox->clear();
    ComboBox->addItems(choices);
    if (choices.isEmpty())
        ComboBox->setCurrentIndex(-1);
    else
        ComboBox->setCurrentIndex(initial >= 0 && initial < choices.size() ? initial : 0);
    ComboBox->show();
    ComboBox->setFocus();
}

void TKtDlgInput::FitToText()
{
    const int width = this->width() - kContentLeft - kContentTop / 2;
    Content->clear();
    Content->setText(question_);
    Content->resize(width, std::max(0, Content->heightForWidth(width)));

    const int editTop = Content->y() + Content->height() + kContentTop / 2;
    const int editHeight = EditBox->sizeHint().height();
    EditBox->setGeometry(kContentLeft, editTop, width, editHeight);
    // The list shares the edit's place, as UseComboBox hides the one when it shows the other.
    ComboBox->setGeometry(kContentLeft, editTop, width, ComboBox->sizeHint().height());
    const int cbHeight = CB->sizeHint().height();
    CB->setGeometry(kContentLeft, editTop + editHeight + kContentTop / 2, width, cbHeight);

    // With the check box at 73 and 20 high, 73 + 20 + 8 + 45 gives 146; while it is hidden its
    // height drops out and 126 is enough.
    const int needed =
        CB->y() + (CB->isVisibleTo(this) ? cbHeight : 0) + kContentTop / 2 + kBottomPanelHeight;
    setMinimumHeight(std::max(needed, kMinClientHeight));
    if (height() < needed)
        SetClientSize(this->width(), needed);
}

void TKtDlgInput::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    // The check box is the last control the constructor makes, so once it exists FitToText can use
    // them all.
    if (CB)
        FitToText();
}

bool TKtDlgInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != EditBox || event->type() != QEvent::KeyPress)
        return TKtDlgBase::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        OkButton->click();
        // The key ends here, so it does not travel on from the edit to the dialog as a second
        // Return.
        return true;
    }
    if (allowed_.isEmpty())
        return false;
    const QString typed = key->text();
    // With "0123456789" allowed, "7" passes and "a" is dropped. Arrow keys have no text, so the
    // loop lets them through.
    for (QChar c : typed) {
        if (!IsControlChar(c) && !allowed_.contains(c))
            return true;
    }
    return false;
}
