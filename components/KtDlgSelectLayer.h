// The box behind DoSelectLayerDlg: one layer combo box with swatches.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;

class TKtDlgSelectLayer : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 303;
    static constexpr int kClientHeight = 106;
    static constexpr const char* kTitle = "Change layer...";

    // `*result` holds the id to select while the box is built; OK stores
    // the chosen layer's id into it.
    TKtDlgSelectLayer(QWidget* owner, const TQ5Layer* layers, int* result);

    QLabel* LabelSelectLayer = nullptr;
    QComboBox* LayerCombo = nullptr;

private:
    int* result_;
    const TQ5Layer* layers_;
};
