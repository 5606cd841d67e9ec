/*
 * Fits a terminal's text into one operator line by cutting it to kMaxQuotedLength characters and
 * replacing control and line-separator characters with a middle dot.
 */
#include "core/quoted_text.h"

namespace taxi {

QString quotedForOperator(QStringView text) {
    QString quoted = text.left(kMaxQuotedLength).toString();
    for (QChar& character : quoted) {
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator)
            character = QChar(0x00B7);
    }
    // The ellipsis is added only when something was cut, so a text of exactly 200 characters gets
    // none.
    if (text.size() > kMaxQuotedLength)
        quoted += QChar(0x2026);
    return quoted;
}

} // namespace taxi
