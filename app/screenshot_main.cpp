// quimbar_screenshot <release folder> <png>: shows the window on a real
// display, runs a compressed build on the folder as a user would start it,
// and saves the window's picture once the build has ended. The completion
// message is written to stdout instead of a box, so it does not cover the
// window.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/UQuimbar.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace {

class ScreenshotUi final : public platform::UiServices {
public:
    void ShowMessage(const std::string& text) override { std::printf("%s\n", text.c_str()); }
    bool AskOkCancel(const std::string& text) override {
        std::printf("%s [OK]\n", text.c_str());
        return true;
    }
    void ShowError(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        failed = true;
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    bool failed = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quimbar_screenshot <release folder> <png>\n");
        return 2;
    }
    const std::string folder = platform::IncludeTrailingPathDelimiter(argv[1]);
    const QString png = QString::fromLocal8Bit(argv[2]);

    ScreenshotUi ui;
    const platform::ScopedUi installed(ui);
    quimbar::TFQuimbar window(folder);
    window.show();

    bool saved = false;
    QTimer::singleShot(500, &window, [&] {
        window.btnIniciar.click();  // returns when the build has ended
        QTimer::singleShot(500, &window, [&] {
            const QPixmap picture = window.screen()->grabWindow(window.winId());
            saved = picture.save(png, "PNG");
            application.quit();
        });
    });
    application.exec();
    if (!saved) std::fprintf(stderr, "cannot save %s\n", argv[2]);
    return saved && !ui.failed ? 0 : 1;
}
