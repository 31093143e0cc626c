// The arc dialog and the arc-wire dialog: a centre with a begin and an end
// point, entered either as points or as a radius and an angle each about
// the centre, with the direction, the radius rule and the number of
// segments; the arc wire adds a width and an end style.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class TKtButtonGroup;
class TQ5Layer;
struct ArcSettings;
struct ArcWireSettings;

// Centre, begin and end point (nm) of an arc, and the radius (nm) and angle
// (degrees, -180..180) of each point about the centre.
struct TArcDlgGeometry {
    double CenterX = 0;
    double CenterY = 0;
    double BeginX = 0;
    double BeginY = 0;
    double EndX = 0;
    double EndY = 0;
    double StartRadius = 0;
    double EndRadius = 0;
    double StartAngle = 0;
    double EndAngle = 0;
};

// Radii and angles from the points; a point on the centre has angle 0.
void CalcRandA(TArcDlgGeometry* g);
// Points from the radii and angles; with a constant radius the end point
// lies on the start radius and the end radius is left alone.
void CalcNodes(TArcDlgGeometry* g, bool constantRadius);

// What the two arc dialogs share; each class remembers its own form.
class TDlgArcBase : public TKtDlgBase {
    Q_OBJECT
public:
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLabel* LabelBegin = nullptr;
    QLabel* LabelBeginComma = nullptr;
    QLineEdit* EditXB = nullptr;
    QLineEdit* EditYB = nullptr;
    QLabel* LabelEnd = nullptr;
    QLabel* LabelEndComma = nullptr;
    QLineEdit* EditXE = nullptr;
    QLineEdit* EditYE = nullptr;
    QLabel* LabelStartRadius = nullptr;
    QLineEdit* EditRB = nullptr;
    QLabel* LabelStartAngle = nullptr;
    QLineEdit* EditAB = nullptr;
    QLabel* LabelEndRadius = nullptr;
    QLineEdit* EditRE = nullptr;
    QLabel* LabelEndAngle = nullptr;
    QLineEdit* EditAE = nullptr;
    QRadioButton* RB_CW = nullptr;
    QRadioButton* RB_CCW = nullptr;
    QRadioButton* RB_CR = nullptr;
    QRadioButton* RB_VR = nullptr;
    QLabel* LabelSegments = nullptr;
    QLineEdit* EditNum = nullptr;
    QComboBox* ComboLayers = nullptr;
    TKtButtonGroup* NAButtons = nullptr;
    QToolButton* BtnNodes = nullptr;
    QToolButton* BtnAngles = nullptr;

    // The working state: the points, radii and angles last shown.
    const TArcDlgGeometry& Geometry() const { return g_; }

    // Radii and angles from the points, shown in the angle form's edits.
    void CalcRandA();
    // Points from the radii and angles, shown in the node form's edits.
    void CalcNodes();
    // Shows the controls of the node form (true) or of the angle form.
    void ShowHideItems(bool nodes);

public slots:
    // Form switch; `sender` is BtnNodes, BtnAngles or anything else (no
    // change of form).
    void ButtonNodesClick(QObject* sender);
    void RB_CRClick();
    void RB_VRClick();
    void OkButtonClick();

protected:
    // `nodeFlag` is the class's remembered form; `wire` leaves room for the
    // width and end-style rows.
    TDlgArcBase(QWidget* owner, bool* nodeFlag, bool wire, const QString& nodesPicture,
                const QString& anglesPicture);

    // Fills the controls shared by both dialogs.
    void InitShared(const TArcDlgGeometry& points, bool clockwise, bool constantRadius, int segments,
                    const TQ5Layer* layers, int layerId);
    // The first row below the shared rows, free for the wire's settings.
    static int ExtraRow();

    virtual bool HasRecord() const = 0;
    virtual const TQ5Layer* Layers() const = 0;
    // Reads the dialog's own fields; true when one is no number (after the
    // message).
    virtual bool ReadExtra() { return false; }
    // Writes the result; `layerId` is -1 when no layer is chosen.
    virtual void WriteRecord(const TArcDlgGeometry& g, bool clockwise, bool constantRadius, int segments,
                             int layerId) = 0;

private:
    void NodeEdited(QLineEdit* edit, double* value);
    void AngleEdited(QLineEdit* edit, double* value, bool isAngle);
    void ShowRandA();
    void ShowNodes();
    bool NodeForm() const;

    TArcDlgGeometry g_;
    bool* nodeFlag_ = nullptr;
    bool updating_ = false;
};

class TDlgArc : public TDlgArcBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4045;

    explicit TDlgArc(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(ArcSettings* settings);

    // The form shown last in any arc dialog of the process: true for the
    // node form.
    static bool NodeFlag();
    static void SetNodeFlag(bool nodes);

protected:
    bool HasRecord() const override { return settings_ != nullptr; }
    const TQ5Layer* Layers() const override;
    void WriteRecord(const TArcDlgGeometry& g, bool clockwise, bool constantRadius, int segments,
                     int layerId) override;

private:
    ArcSettings* settings_ = nullptr;
};

class TDlgArcWire : public TDlgArcBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4050;

    explicit TDlgArcWire(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(ArcWireSettings* settings);

    // The form shown last in any arc-wire dialog of the process: true for
    // the node form.
    static bool NodeFlag();
    static void SetNodeFlag(bool nodes);

    QLineEdit* EditW = nullptr;
    QRadioButton* RadioRound = nullptr;
    QRadioButton* RadioFlat = nullptr;
    QRadioButton* RadioExtended = nullptr;

protected:
    bool HasRecord() const override { return settings_ != nullptr; }
    const TQ5Layer* Layers() const override;
    bool ReadExtra() override;
    void WriteRecord(const TArcDlgGeometry& g, bool clockwise, bool constantRadius, int segments,
                     int layerId) override;

private:
    ArcWireSettings* settings_ = nullptr;
    double width_ = 0;
};
