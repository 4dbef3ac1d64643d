// Program entry: the application, its user interface services and the main
// window; the event loop runs until the window is closed.
#include <QApplication>

#include "app/UQuimbar.h"
#include "app/ui_qt.h"
#include "platform/ui.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quimbar::QtUiServices ui;
    const platform::ScopedUi installed(ui);
    quimbar::TFQuimbar FQuimbar;
    FQuimbar.show();
    return application.exec();
}
