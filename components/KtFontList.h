// The owner-drawn font list of the settings dialogs and the script editor:
// each name in its own face, names of fonts without Latin script (symbol
// fonts) and the edit part in the form's face.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QComboBox;

class TKtFontListDelegate : public QStyledItemDelegate {
public:
    // Takes the four list colours (window, highlight, button text,
    // highlighted text) from the form's palette and draws `combo`'s entries.
    TKtFontListDelegate(QComboBox* combo, const QWidget* form);

    // The face entry `index` is drawn in; -1 is the edit part.
    QFont ItemFont(int index) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QColor WindowColor, HighlightColor, TextColor, HighlightTextColor;

private:
    const QComboBox* combo_;
    const QWidget* form_;
};

// A font combo box of 15 visible rows drawn by a TKtFontListDelegate.
QComboBox* KtFontCombo(QWidget* parent, const QWidget* form, const char* name, const QRect& place);

// Selects `face` in a font list. A face the list does not show (a name that
// fontconfig matches through an alias, such as "Arial", or a font of another
// machine) is added in its alphabetical place, so that a text keeps the face
// it was made with. An empty face selects nothing.
void SelectFontFace(QComboBox* combo, const QString& face);
