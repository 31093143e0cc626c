// The circle dialog (centre and radius) and the ring dialog (centre,
// radius, width and number of segments).
#pragma once

#include "components/KtDlgBase.h"

class QLineEdit;
struct CircleSettings;
struct RingSettings;

class TDlgCircle : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4040;

    explicit TDlgCircle(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(CircleSettings* settings);

    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditR = nullptr;
    QComboBox* LayerCombo = nullptr;

public slots:
    void OkButtonClick();

private:
    CircleSettings* settings_ = nullptr;
};

class TDlgRing : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4055;

    explicit TDlgRing(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(RingSettings* settings);

    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditR = nullptr;
    QLineEdit* EditW = nullptr;
    QLineEdit* EditNum = nullptr;
    QComboBox* LayerCombo = nullptr;

public slots:
    void OkButtonClick();

private:
    RingSettings* settings_ = nullptr;
};
