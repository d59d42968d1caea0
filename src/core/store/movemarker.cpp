// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "movemarker.h"

#include <QList>

namespace {

// The first line names the format, the last one ends it: a marker cut short by a power cut lacks it.
const QByteArray firstLine = "zrk-server move 1";
const QByteArray lastLine = "end";

// Names are bytes that may hold anything but "/" and NUL, line ends too; a source path keeps its slashes.
QByteArray encodedName(const QByteArray &name, const QByteArray &unencoded)
{
    return name.toPercentEncoding(unencoded);
}

// A name read back only when its line is exactly what encodedName() writes for it and it holds no NUL, which would
// end it early wherever the system reads it.
std::optional<QByteArray> decodedName(const QByteArray &line, const QByteArray &unencoded)
{
    const QByteArray name = QByteArray::fromPercentEncoding(line);
    if (name.contains('\0') || encodedName(name, unencoded) != line)
        return std::nullopt;
    return name;
}

// A name of a file in a folder, not a path nor one of the folder's own entries.
bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

} // namespace

QByteArray MoveMarker::namePrefix()
{
    return QByteArrayLiteral(".zrk-moving-");
}

QByteArray MoveMarker::temporaryCopyPrefix()
{
    return QByteArrayLiteral(".zrk-move-");
}

QByteArray MoveMarker::encoded() const
{
    const QList<QByteArray> lines = {firstLine, encodedName(source, "/"), encodedName(targetName, {}),
        QByteArray::number(size), sha256.toHex(), lastLine};
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + '\n';
    return bytes;
}

std::optional<MoveMarker> MoveMarker::decoded(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    // Six lines, each ended.
    if (lines.size() != 7 || lines.at(0) != firstLine || lines.at(5) != lastLine || !lines.at(6).isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> source = decodedName(lines.at(1), "/");
    const std::optional<QByteArray> targetName = decodedName(lines.at(2), {});
    if (!source || !targetName || !isPlainName(*targetName))
        return std::nullopt;
    MoveMarker marker;
    marker.source = *source;
    marker.targetName = *targetName;
    bool sizeRead = false;
    marker.size = lines.at(3).toLongLong(&sizeRead);
    marker.sha256 = QByteArray::fromHex(lines.at(4));
    if (!sizeRead || marker.size < 0 || marker.sha256.toHex() != lines.at(4)
        || (marker.isCopy() && marker.sha256.size() != 32))
        return std::nullopt;
    return marker;
}
