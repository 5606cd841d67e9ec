/*
 * Loads the news from a Windows-1251 file into NewsText's lines, emitting changed on every load,
 * and serves those lines to terminals. A missing or unnamed file gives the single placeholder
 * line. A file that cannot be opened empties the lines and returns the operator's error text.
 * openFile creates NEWS.TXT from the placeholder when it is missing and hands its absolute path to
 * the editor opener.
 */
#include "info/news.h"

#include "core/journal.h"
#include "core/setting_definitions.h"
#include "core/settings.h"
#include "core/text_codec.h"
#include "net/protocol_text.h"
#include "net/request_context.h"

#include <QFile>
#include <QFileInfo>

namespace taxi {

namespace {

// The lines as the memo takes them from a file: CR LF, LF or CR end a line, and a break at the very end
// starts no further line.
QStringList linesOf(QString text) {
    // CR LF is replaced first, so "a\r\nb" gives one break, not two. "a\r\n" becomes "a\n", splits
    // into "a" and "", and then the empty last part is dropped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // split always returns at least one part, so last() is defined; empty text ends as an empty
    // list.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

std::optional<QString> NewsText::loadNews(const QString& fileSetting) {
    return loadOrPlaceholder(fileSetting);
}

std::optional<QString> NewsText::reload() {
    return loadOrPlaceholder(kFileName);
}

std::optional<QString> NewsText::openFile() {
    // An existing file is never overwritten. The lines become the placeholder before the write, so
    // they stay the placeholder even if the write fails.
    if (!QFile::exists(kFileName)) {
        setLines({kPlaceholder});
        QFile file(kFileName);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(toWin1251(kPlaceholder + QStringLiteral("\r\n"))) < 0)
            return QStringLiteral("Не вдалося створити файл новин ") + kFileName + QStringLiteral(": ") +
                   file.errorString();
    }
    // Without an opener, openFile only makes sure the file exists.
    if (m_openInEditor)
        m_openInEditor(QFileInfo(kFileName).absoluteFilePath());
    return std::nullopt;
}

std::optional<QString> NewsText::loadOrPlaceholder(const QString& fileName) {
    if (fileName.isEmpty() || !QFile::exists(fileName)) {
        setLines({kPlaceholder});
        return std::nullopt;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // The lines are emptied so that terminals get no news rather than the old lines.
        setLines({});
        return QStringLiteral("Не вдалося прочитати файл новин ") + fileName + QStringLiteral(": ") +
               file.errorString();
    }
    setLines(linesOf(fromWin1251(file.readAll())));
    return std::nullopt;
}

void NewsText::setLines(QStringList lines) {
    m_lines = std::move(lines);
    emit changed();
}

void sendNews(const net::RequestContext& context) {
    Services& services = context.services;
    const int callsign = context.slot().callsign;
    const QStringList lines = services.news.lines();
    QString reply = QStringLiteral("<DataNews>");
    int items = 0;
    // Counting from 1 gives the tags "#1", "#2", and so on. The lines "A", "", "B" give #1 A, #3 B
    // and Kil 2.
    for (int i = 1; i <= lines.size(); ++i) {
        const QString& line = lines.at(i - 1);
        if (line.isEmpty())
            continue; // its number stays unused
        reply += net::element(QStringLiteral("#") + QString::number(i), context.encodeText(line));
        ++items;
    }
    reply += net::element(QStringLiteral("Kil"), QString::number(items));
    context.reply(reply + QStringLiteral("</DataNews>"));
    if (services.settings.isOn(keys::VHID_V_NOVINI))
        services.journal.writeJournal(callsign, 0, QStringLiteral("Перегляд новин"));
    context.log(QStringLiteral("Запит на новини водій № ") + QString::number(callsign));
}

} // namespace taxi
