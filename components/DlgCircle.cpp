/*
 * Shows a circle or ring record in edit fields and writes it back once OK finds every field
 * readable. The helpers place labels, edits and the layer combo on a grid of rows, so a
 * constructor names a row and a column instead of pixels. DlgInit keeps the record's pointer, and
 * OkButtonClick parses the text into locals before it touches the record. The record and its layer
 * list must therefore stay alive until the dialog is finished.
 */
#include "components/DlgCircle.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEdit1Left = 152;
// Leaves room for the comma between the two centre fields: the first edit ends at 152 + 90 = 242,
// the comma label takes 245 to 253, and the second edit starts at 254.
constexpr int kEdit2Left = 254;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;
constexpr int kClientWidth = 360;

// Rows count from 0, so row 2 has its top at 14 + 2 * 28 = 70.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = 136)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

// The centre row shared by both dialogs.
void MakeCentre(TKtDlgBase* dialog, QLineEdit** x, QLineEdit** y)
{
    MakeLabel(dialog, "Label1", QStringLiteral("Centre:"), kLabelLeft, 0);
    *x = MakeEdit(dialog, "EditX", kEdit1Left, 0);
    MakeLabel(dialog, "Label2", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 0, 8);
    *y = MakeEdit(dialog, "EditY", kEdit2Left, 0);
}

QComboBox* MakeLayerCombo(TKtDlgBase* dialog, int row)
{
    MakeLabel(dialog, "LabelLayer", QStringLiteral("Layer:"), kLabelLeft, row);
    auto* combo = new QComboBox(dialog);
    combo->setObjectName(QStringLiteral("LayerCombo"));
    // Spans both edit columns: 254 + 90 - 152 = 192 pixels, so its right edge lines up with the
    // second centre field.
    combo->setGeometry(kEdit1Left, RowY(row), kEdit2Left + kEditWidth - kEdit1Left, kEditHeight + 2);
    return combo;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

} // namespace

// ---------------------------------------------------------------- TDlgCircle

TDlgCircle::TDlgCircle(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Circle properties..."));
    SetHelpContext(kHelpContext);
    // Rows 0 to 2 are in use, so the top of row 3, 14 + 3 * 28 = 98, marks where the fields end. A
    // further row needs a larger number here, or it runs into the bottom panel.
    SetClientSize(kClientWidth, RowY(3) + 8 + kBottomPanelHeight);
    MakeCentre(this, &EditX, &EditY);
    MakeLabel(this, "Label3", QStringLiteral("Radius:"), kLabelLeft, 1);
    EditR = MakeEdit(this, "EditR", kEdit1Left, 1);
    LayerCombo = MakeLayerCombo(this, 2);
    connect(OkButton, &QPushButton::clicked, this, &TDlgCircle::OkButtonClick);
}

void TDlgCircle::DlgInit(CircleSettings* settings)
{
    // Stored before the null test, so a null call also drops an earlier record and OK then closes
    // without storing anything.
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->CenterX, EditX);
    PrintMicrons(settings->CenterY, EditY);
    PrintMicrons(settings->Radius, EditR);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
}

void TDlgCircle::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x = 0, y = 0, r = 0;
    // A true result means the field was refused. The chain stops at the first such field and the
    // dialog stays open with the record unchanged.
    if (GetCoordinate(Text(EditX), &x) || GetCoordinate(Text(EditY), &y) || GetCoordinate(Text(EditR), &r))
        return;
    settings_->CenterX = x;
    settings_->CenterY = y;
    settings_->Radius = r;
    // The index is looked up in the same layer list that filled the combo. A negative result means
    // no layer was found, and the record keeps the LayerId it had.
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}

// ---------------------------------------------------------------- TDlgRing

TDlgRing::TDlgRing(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Ring properties..."));
    SetHelpContext(kHelpContext);
    // Five rows here, 0 to 4, so the fields end at 14 + 5 * 28 = 154.
    SetClientSize(kClientWidth, RowY(5) + 8 + kBottomPanelHeight);
    MakeCentre(this, &EditX, &EditY);
    MakeLabel(this, "Label3", QStringLiteral("Radius:"), kLabelLeft, 1);
    EditR = MakeEdit(this, "EditR", kEdit1Left, 1);
    MakeLabel(this, "Label4", QStringLiteral("Width:"), kLabelLeft, 2);
    EditW = MakeEdit(this, "EditW", kEdit1Left, 2);
    MakeLabel(this, "Label5", QStringLiteral("Number of segments:"), kLabelLeft, 3);
    EditNum = MakeEdit(this, "EditNum", kEdit1Left, 3);
    LayerCombo = MakeLayerCombo(this, 4);
    connect(OkButton, &QPushButton::clicked, this, &TDlgRing::OkButtonClick);
}

void TDlgRing::DlgInit(RingSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->CenterX, EditX);
    PrintMicrons(settings->CenterY, EditY);
    PrintMicrons(settings->Radius, EditR);
    PrintMicrons(settings->Width, EditW);
    PrintNumber(settings->Segments, EditNum);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
}

void TDlgRing::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x = 0, y = 0, r = 0, w = 0;
    int segments = 0;
    // The segment count is parsed in the same chain as the coordinates, so a bad count also keeps
    // the centre, radius and width from being stored.
    if (GetCoordinate(Text(EditX), &x) || GetCoordinate(Text(EditY), &y) || GetCoordinate(Text(EditR), &r)
        || GetCoordinate(Text(EditW), &w) || GetNumber(Text(EditNum), &segments))
        return;
    settings_->CenterX = x;
    settings_->CenterY = y;
    settings_->Radius = r;
    settings_->Width = w;
    // A ring needs at least one segment, as the arc dialogs demand.
    settings_->Segments = std::max(segments, 1);
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}
