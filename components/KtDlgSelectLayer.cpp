/*
 * Lets the user choose one layer and hands its id back through the caller's pointer. The pointer
 * is read to select the first entry and written when OK is clicked. Both it and the layer list
 * must outlive the dialog, since the OK handler uses them again.
 */
#include "components/KtDlgSelectLayer.h"

#include "components/KtDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

TKtDlgSelectLayer::TKtDlgSelectLayer(QWidget* owner, const TQ5Layer* layers, int* result)
    : TKtDlgBase(owner)
    , result_(result)
    , layers_(layers)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    SetClientSize(kClientWidth, kClientHeight);

    LabelSelectLayer = new QLabel(QStringLiteral("Select a layer:"), this);
    LabelSelectLayer->setObjectName(QStringLiteral("LabelSelectLayer"));
    LabelSelectLayer->setGeometry(16, 12, kClientWidth - 32, 16);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(16, 32, kClientWidth - 32, LayerCombo->sizeHint().height());
    FillComboBoxExWithLayers(LayerCombo, layers_, *result_);

    HelpButton->hide();
    // OK takes Cancel's place before Cancel moves on.
    PlaceButton(OkButton, CancelButton->x());
    PlaceButton(CancelButton, HelpButton->x());
    connect(OkButton, &QPushButton::clicked, this, [this] {
        *result_ = GetLayerIndex(LayerCombo, layers_);
        done(mrOk);
    });
}
