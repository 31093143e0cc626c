/*
 * Inserts pasted or dropped content as plain text, and ignores a null source or a read-only
 * editor.
 */
#include "components/KtPlainTextEdit.h"

#include <QMimeData>

bool TKtPlainTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void TKtPlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!isReadOnly() && canInsertFromMimeData(source))
        insertPlainText(source->text());
}
