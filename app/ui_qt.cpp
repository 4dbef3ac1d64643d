/*
 * Answers the library's messages and questions with modal QMessageBox windows, all built by Box,
 * and lets waiting Qt events run on request.
 */
#include "app/ui_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

namespace quimbar {

namespace {

// Names and messages are UTF-8 bytes on this system.
int Box(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QString::fromUtf8(text),
                    buttons, QApplication::activeWindow());
    // Runs a nested event loop until the user answers, then gives the button pressed.
    return box.exec();
}

}  // namespace

void QtUiServices::ShowMessage(const std::string& text) {
    Box(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool QtUiServices::AskOkCancel(const std::string& text) {
    // Escape or closing the box counts as Cancel, so it yields false.
    return Box(QMessageBox::Information, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void QtUiServices::ShowError(const std::string& text) {
    Box(QMessageBox::Critical, text, QMessageBox::Ok);
}

// Event handlers run inside this call, before the caller continues.
void QtUiServices::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace quimbar
