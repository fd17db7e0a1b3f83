/*
 * Turns a batch file into print entries, in one pass over its lines. The first line that is not
 * blank fixes the format for the rest: an opening brace means JSON lines, anything else is a CSV
 * header whose columns the later rows must match. Both formats are reduced to the same list of
 * name and value pairs, and from there one piece of code resolves the path and lays the other
 * values over a copy of the base ticket. The first problem ends the reading with a message naming
 * the line, so callers must look at the error before using the entries: those read earlier are
 * still in the result.
 */
#include "cli/batch_file.h"

#include "cli/ticket_fields.h"
#include "platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <optional>

namespace {

// One CSV record's fields: commas separate them, double quotes around a field keep its commas, and a
// doubled quote inside stands for one. Nothing for an unclosed quote.
std::optional<QStringList> csvFields(const QString& line) {
    // Example: a,"b,""c""", gives three fields: a, then b,"c", then an empty one after the last
    // comma.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, and its second half
            // skipped, or it would end the field.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote opens a quoted stretch anywhere in a field, so ab"c,d"e reads as the single
            // field abc,de.
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The file is split at newlines before this runs, so a quoted field that goes on to the next
    // line ends up here too.
    if (quoted)
        return std::nullopt;
    // No comma follows the last field, so it is added here; even an empty line would give one
    // field.
    fields << field;
    return fields;
}

QString lineError(const QByteArray& file, int number, const QString& what) {
    return QStringLiteral("batch file %1, line %2: %3").arg(QString::fromUtf8(file)).arg(number).arg(what);
}

} // namespace

BatchFile ReadBatchFile(const QByteArray& path, const PrintTicket& base) {
    BatchFile result;
    QFile file(PathFromNative(path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error =
            QStringLiteral("cannot read batch file %1: %2").arg(QString::fromUtf8(path), file.errorString());
        return result;
    }
    // Relative document paths start from this folder, not from the current one.
    const QDir folder = QFileInfo(file.fileName()).absoluteDir();
    const QList<QByteArray> lines = file.readAll().split('\n');
    QList<QByteArray> header;
    bool json = false, formatKnown = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // Blank lines count as well, so the number in a message matches what an editor shows.
        const int number = int(n) + 1;
        QString line = QString::fromUtf8(lines[n]);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A byte order mark left in place would become part of the first column's name or hide the
        // brace that marks JSON.
        if (n == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.trimmed().isEmpty())
            continue;
        // A JSON line that settles the format goes on to be read as an entry; a CSV header is used
        // up here.
        if (!formatKnown) {
            json = line.trimmed().startsWith(u'{');
            formatKnown = true;
            if (!json) {
                const std::optional<QStringList> names = csvFields(line);
                if (!names) {
                    result.error = lineError(path, number, QStringLiteral("unclosed quote"));
                    return result;
                }
                // Column names ignore case and outer spaces, so " Copies" is found as "copies";
                // JSON keys must match as written.
                for (const QString& name : *names) {
                    const QByteArray column = name.trimmed().toLower().toUtf8();
                    if (!KnownBatchColumn(column)) {
                        result.error =
                            lineError(path, number, QStringLiteral("unknown column \"%1\"").arg(name));
                        return result;
                    }
                    header << column;
                }
                if (!header.contains("path")) {
                    result.error = lineError(path, number, QStringLiteral("the header has no path column"));
                    return result;
                }
                continue;
            }
        }
        QList<std::pair<QByteArray, QString>> fields;
        if (json) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &parseError);
            if (!document.isObject()) {
                result.error = lineError(
                    path, number, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
                return result;
            }
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                const QByteArray key = it.key().toUtf8();
                if (!KnownBatchColumn(key)) {
                    result.error =
                        lineError(path, number, QStringLiteral("unknown key \"%1\"").arg(it.key()));
                    return result;
                }
                const QJsonValue value = it.value();
                // A null counts as a key left out, so the base ticket's value stays.
                if (value.isNull())
                    continue;
                // Numbers become text so that 3 and "3" reach SetTicketField alike.
                fields.emplace_back(key,
                                    value.isDouble() ? QString::number(value.toDouble()) : value.toString());
            }
        } else {
            const std::optional<QStringList> values = csvFields(line);
            // Short rows are refused, not padded; the pairing below indexes the values by header
            // position and relies on equal sizes.
            if (!values || values->size() != header.size()) {
                result.error = lineError(path, number,
                                         values ? QStringLiteral("%1 fields where the header has %2")
                                                      .arg(values->size())
                                                      .arg(header.size())
                                                : QStringLiteral("unclosed quote"));
                return result;
            }
            for (qsizetype i = 0; i < header.size(); ++i)
                fields.emplace_back(header[i], (*values)[i]);
        }
        BatchFileEntry entry;
        entry.ticket = base;
        for (const auto& [name, value] : fields) {
            if (name == "path") {
                entry.givenPath = value.toUtf8();
                // With the batch file in /jobs, "../in/a.pdf" becomes "/in/a.pdf"; an absolute
                // path stays absolute.
                entry.path = QDir::cleanPath(folder.absoluteFilePath(value));
                continue;
            }
            if (value.trimmed().isEmpty())
                continue;
            if (const QString why = SetTicketField(entry.ticket, name, value); !why.isEmpty()) {
                result.error = lineError(path, number, why);
                return result;
            }
        }
        // Catches a JSON object without a path key; in CSV the header check has already required
        // the column.
        if (entry.path.isEmpty()) {
            result.error = lineError(path, number, QStringLiteral("no path"));
            return result;
        }
        result.entries << entry;
    }
    // A file holding only blank lines or only a CSV header is an error, not an empty batch.
    if (result.entries.isEmpty())
        result.error = QStringLiteral("batch file %1 names no document").arg(QString::fromUtf8(path));
    return result;
}
