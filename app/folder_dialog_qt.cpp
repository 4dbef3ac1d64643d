/*
 * Shows Qt's directory dialog, passing the start folder through QFile::decodeName and the answer
 * back through encodeName, so both use the same file name encoding.
 */
#include "app/folder_dialog_qt.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QString>

#include "app/window_start.h"

namespace quimbar {

std::optional<std::string> ChooseFolderDialog(const std::string& startFolder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        nullptr,
        QString::fromUtf8(kChooseFolderCaption.data(),
                          static_cast<qsizetype>(kChooseFolderCaption.size())),
        QFile::decodeName(QByteArray::fromStdString(startFolder)));
    // Qt returns a null string on cancel, which isEmpty also catches.
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}

}  // namespace quimbar
