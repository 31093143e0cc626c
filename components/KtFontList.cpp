/*
 * Draws the entries of a font combo box and selects faces in it. KtFontCombo gives a new combo box
 * its TKtFontListDelegate, whose paint asks ItemFont for the font of the row. The delegate takes
 * its colours from the form's palette once, at construction, but reads the form's font anew on
 * each call. A row added by SelectFontFace is drawn by the same rules.
 */
#include "components/KtFontList.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

TKtFontListDelegate::TKtFontListDelegate(QComboBox* combo, const QWidget* form)
    : QStyledItemDelegate(combo)
    , combo_(combo)
    , form_(form)
{
    const QPalette p = form->palette();
    WindowColor = p.color(QPalette::Base);
    HighlightColor = p.color(QPalette::Highlight);
    TextColor = p.color(QPalette::ButtonText);
    HighlightTextColor = p.color(QPalette::HighlightedText);
}

QFont TKtFontListDelegate::ItemFont(int index) const
{
    if (index < 0 || index >= combo_->count())
        return form_->font();
    const QString family = combo_->itemText(index);
    // A family unknown to the font database has no writing systems, so it falls back to the form's
    // font as well.
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin))
        return form_->font();
    QFont f(family);
    f.setPointSizeF(form_->font().pointSizeF());
    return f;
}

void TKtFontListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    painter->save();
    painter->fillRect(option.rect, selected ? HighlightColor : WindowColor);
    painter->setPen(selected ? HighlightTextColor : TextColor);
    const QFont f = ItemFont(index.row());
    painter->setFont(f);
    const QRect r = option.rect.adjusted(2, 0, -2, 0);
    // Measured with the font that draws the name, since widths differ from face to face.
    const QString name = QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter->restore();
}

QComboBox* KtFontCombo(QWidget* parent, const QWidget* form, const char* name, const QRect& place)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(place);
    combo->setMaxVisibleItems(15);
    combo->setItemDelegate(new TKtFontListDelegate(combo, form));
    return combo;
}

void SelectFontFace(QComboBox* combo, const QString& face)
{
    if (face.isEmpty()) {
        combo->setCurrentIndex(-1);
        return;
    }
    // Face names compare without regard to case, as fontconfig matches them.
    int index = combo->findText(face, Qt::MatchFixedString);
    if (index < 0) {
        index = 0;
        // Relies on a list sorted without regard to case: with Courier and Times present,
        // Helvetica stops at Times and goes in before it.
        while (index < combo->count() && QString::compare(combo->itemText(index), face, Qt::CaseInsensitive) < 0)
            ++index;
        combo->insertItem(index, face);
    }
    combo->setCurrentIndex(index);
}
