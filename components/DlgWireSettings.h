// The defaults of new wires, arc-wires and rings: width, end style, the
// spacing of routed wires, the segments per circle, and which existing
// objects take the new values.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
struct WireAndRingSettings;

class TDlgWireSettings : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 232;

    explicit TDlgWireSettings(QWidget* owner);

    // Fills the form from the record, shows it until OK finds every field
    // readable and the record's Accept takes them, then writes the record;
    // false on Cancel, record untouched.
    static bool Execute(QWidget* owner, WireAndRingSettings* settings);

    QLineEdit* WireWidth = nullptr;
    QRadioButton* RBS1 = nullptr;   // "fixed:"
    QLineEdit* WireSpacing = nullptr;
    QRadioButton* RBS2 = nullptr;   // "proportional to width:"
    QLineEdit* WireSpProp = nullptr;
    QRadioButton* RB1 = nullptr;    // "Round"
    QRadioButton* RB2 = nullptr;    // "Flat"
    QRadioButton* RB3 = nullptr;    // "Extended"
    QLineEdit* NumSegments = nullptr;
    QWidget* UpDown1 = nullptr;   // steps NumSegments within 8..360000
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QPushButton* ApplyButton = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    // The apply boxes in the record's order: wire width, wire end, arc-wire
    // width, arc-wire end, arc-wire segments, ring width, ring segments.
    QCheckBox* ApplyBoxes[7] = {};
    QCheckBox* CBSEL = nullptr;

public slots:
    void OkButtonClick();
    void RBS1Click();
    void ButtonApplyClick();
    void CBSELClick();
    void UpDown1Click(bool up);

private:
    void Fill(const WireAndRingSettings& s);
    // Reads the edits; false (after the number messages) when one fails.
    bool Read(WireAndRingSettings* s);
};
