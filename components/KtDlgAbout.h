// The editor's About box: product name, build month and version, the
// maker's lines and the copyright, with a single OK button.
#pragma once

#include "components/KtDlgBase.h"

#include <QString>

class QLabel;

// The texts a build carries about itself; an empty field keeps the box's
// own text.
struct TKtVersionBlock {
    QString FileVersion;
    QString LegalCopyright;
    QString ProductName;
};

// The version block of this build (the build constants VORANT_FILE_VERSION,
// VORANT_LEGAL_COPYRIGHT and VORANT_PRODUCT_NAME; each may be left out).
TKtVersionBlock VorantVersionBlock();

class TKtDlgAbout : public TKtDlgBase {
    Q_OBJECT
public:
    // Reads the running program's file time and this build's version block.
    explicit TKtDlgAbout(QWidget* owner);

    // Build month from the file time of `programFile` ("---" when it cannot
    // be read), then every non-empty field of `block`; refills the labels.
    void LoadVersionInfo(const QString& programFile, const TKtVersionBlock& block);

    QString Version;
    QString CopyrightText;
    QString ProductName;
    QString BuildMonth;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Comments = nullptr;
    QLabel* Maker[4] = {};
    QLabel* Copyright = nullptr;

protected:
    // The box has only OK: Escape closes it with OK.
    QPushButton* EscapeButton() const override;

private:
    void FillLabels();
};

// Shows the About box modally with the main form as owner.
void ShowVorantAbout();
