// The regular polygon dialog: centre, first node and number of nodes, the
// first node entered as a point or as a radius and an angle about the
// centre.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;
class QLineEdit;
class QToolButton;
class TKtButtonGroup;
struct RPolySettings;

// Radius and angle (degrees, atan2) of the vertex about the centre; the
// angle is 0 when the vertex lies on the centre.
void RPolyRadiusAngle(double cx, double cy, double vx, double vy, double* radius, double* angle);
// The vertex at `radius` and `angle` degrees about the centre.
void RPolyVertex(double cx, double cy, double radius, double angle, double* vx, double* vy);

class TDlgRPoly : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4025;
    // The range the arrows step through.
    static constexpr int kMinNodes = 3;
    static constexpr int kMaxArrowNodes = 30000;
    // The most corners a regular polygon record keeps.
    static constexpr int kMaxNodes = 65535;

    explicit TDlgRPoly(QWidget* owner);

    void DlgInit(RPolySettings* settings);

    // The form shown last in any regular polygon dialog of the process:
    // true for the vertex form.
    static bool VertexFlag();
    static void SetVertexFlag(bool vertex);

    QLineEdit* EditX1 = nullptr;
    QLineEdit* EditY1 = nullptr;
    QLineEdit* EditX2 = nullptr;
    QLineEdit* EditY2 = nullptr;
    QLineEdit* EditR = nullptr;
    QLineEdit* EditA = nullptr;
    QLineEdit* EditNodes = nullptr;
    // The arrows beside EditNodes.
    QWidget* UpDown = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QComboBox* LayerCombo = nullptr;
    TKtButtonGroup* NRAButtons = nullptr;
    QToolButton* ButtonNodes = nullptr;
    QToolButton* ButtonRA = nullptr;

    // The arrows' position: the node count they step from.
    int UpDownPosition() const { return position_; }
    // Steps the node count by `delta` within the arrows' range.
    void StepNodes(int delta);

public slots:
    // Form switch; `sender` is ButtonNodes, ButtonRA or anything else (no
    // change of form).
    void ButtonNodesClick(QObject* sender);
    void EditX1Change();
    void EditY1Change();
    void EditX2Change();
    void EditY2Change();
    void EditRChange();
    void EditAChange();
    void OkButtonClick();

private:
    void ShowRadiusAngle();
    void ShowVertex();
    void SetPosition(int position);

    double cx_ = 0;
    double cy_ = 0;
    double vx_ = 0;
    double vy_ = 0;
    double radius_ = 0;
    double angle_ = 0;
    int position_ = kMinNodes;
    bool updating_ = false;
    RPolySettings* settings_ = nullptr;
};
