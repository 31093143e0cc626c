/*
 * Builds the About box and fills it with the program's version texts. The constructor lays out the
 * labels, puts built-in texts into the public strings and then calls LoadVersionInfo, which
 * overwrites them where the build carries its own and ends in FillLabels. The built-in texts have
 * to be set first, because an empty field of the version block leaves its string as it was.
 * ShowVorantAbout makes the box on the stack and shows it modally.
 */
#include "components/KtDlgAbout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 260;

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

QLabel* CentredLabel(QWidget* parent, const char* name, int top, int height)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The box is 360 wide with 8 kept free on both sides, so each label is 344 wide and its
    // centred text sits in the middle of the box.
    label->setGeometry(8, top, kClientWidth - 16, height);
    return label;
}

void SetLook(QLabel* label, int pixels, bool navy)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    label->setFont(font);
    if (navy) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
        label->setPalette(pal);
    }
}

} // namespace

TKtVersionBlock VorantVersionBlock()
{
    TKtVersionBlock block;
#ifdef VORANT_FILE_VERSION
    block.FileVersion = QStringLiteral(VORANT_FILE_VERSION);
#endif
#ifdef VORANT_LEGAL_COPYRIGHT
    block.LegalCopyright = QStringLiteral(VORANT_LEGAL_COPYRIGHT);
#endif
#ifdef VORANT_PRODUCT_NAME
    block.ProductName = QStringLiteral(VORANT_PRODUCT_NAME);
#endif
    return block;
}

TKtDlgAbout::TKtDlgAbout(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("About..."));
    SetHelpContext(10);
    SetClientSize(kClientWidth, kClientHeight);
    CancelButton->hide();
    HelpButton->hide();
    // Must follow SetClientSize: PlaceButton stores the distance to the panel's right edge, and
    // measured against the old design width it would make the next layout move OK off centre.
    PlaceButton(OkButton, (kClientWidth - kButtonWidth) / 2);
    LayoutBottomPanel();
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });

    Label1 = CentredLabel(this, "Label1", 12, 24);
    SetLook(Label1, 16, true);
    Label2 = CentredLabel(this, "Label2", 38, 20);
    SetLook(Label2, 13, true);
    Comments = CentredLabel(this, "Comments", 70, 18);
    Comments->setText(QStringLiteral("Created by:"));
    static const char* const kMakerNames[] = {"Maker1", "Maker2", "Maker3", "Maker4"};
    static const char* const kMakerLines[] = {"Tarnex software", "", "", ""};
    for (int i = 0; i < 4; ++i) {
        Maker[i] = CentredLabel(this, kMakerNames[i], 88 + 18 * i, 18);
        Maker[i]->setText(QString::fromLatin1(kMakerLines[i]));
    }
    Copyright = CentredLabel(this, "Copyright", 166, 18);
    SetLook(Copyright, 11, false);

    Version = QStringLiteral("6.0");
    CopyrightText = QStringLiteral("Copyright \u00A9 Tarnex software. All rights reserved.");
    ProductName = QStringLiteral("Vorant 6.1 Layout Editor");
    BuildMonth = QStringLiteral("--");
    LoadVersionInfo(QCoreApplication::applicationFilePath(), VorantVersionBlock());
}

void TKtDlgAbout::LoadVersionInfo(const QString& programFile, const TKtVersionBlock& block)
{
    const QFileInfo info(programFile);
    // An empty name or a missing file leaves the time invalid, which gives the "---" below.
    const QDateTime time = programFile.isEmpty() || !info.exists() ? QDateTime() : info.lastModified();
    if (time.isValid()) {
        const int month = time.date().month();
        const QString year = QStringLiteral(" ") + QString::number(time.date().year());
        // Month 3 takes kMonths[2], so the text is "March", a space and the year.
        BuildMonth = month >= 1 && month <= 12 ? QString::fromLatin1(kMonths[month - 1]) + year : year;
    } else {
        BuildMonth = QStringLiteral("---");
    }
    if (!block.FileVersion.isEmpty())
        Version = block.FileVersion;
    if (!block.LegalCopyright.isEmpty())
        CopyrightText = block.LegalCopyright;
    if (!block.ProductName.isEmpty())
        ProductName = block.ProductName;
    FillLabels();
}

// The base class answers Escape only through a visible Cancel button, which this box hides;
// without this override Escape would do nothing.
QPushButton* TKtDlgAbout::EscapeButton() const
{
    return OkButton;
}

void TKtDlgAbout::FillLabels()
{
    Label1->setText(ProductName);
    Label2->setText(BuildMonth + QStringLiteral(", Version ") + Version);
    Copyright->setText(CopyrightText);
}

void ShowVorantAbout()
{
    // The main form may be null when none has been set; the box then has no owner.
    TKtDlgAbout dialog(KtMainForm());
    ShowModalDialog("ShowVorantAbout", &dialog);
}
