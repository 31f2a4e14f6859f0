#pragma once
// The real main window (offscreen platform) on the engine of a private JACK server. The window
// shuts down before the engine and the server go; what it said is printed when the test failed.
#include <QApplication>
#include <QStringList>
#include <QTest>

#include "core/media_library.h"
#include "eventually_qt.h"
#include "jack_fixture.h"
#include "ui/announcer.h"
#include "ui/main_window.h"

namespace quorvel::test {

class JackWindowTest : public JackEngineTest {
  protected:
    JackWindowTest() {
        QObject::connect(&announcer, &Announcer::announced,
                         [this](const QString& text) { said << text; });
    }

    // Starts the engine on the server and shows the main window on it.
    void open_window() {
        ASSERT_NO_FATAL_FAILURE(start_engine());
        window = std::make_unique<MainWindow>(*engine, config, library, announcer, log);
        window->show();
    }

    // The key goes to whatever has the focus, as a real key press would.
    void press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.get(), key);
    }

    void close_program() override {
        if (window) window->shutdown();
        window.reset();
    }
    void print_logs() override {
        std::printf("said:\n%s\n", said.join('\n').toUtf8().constData());
        JackEngineTest::print_logs();
    }

    MediaLibrary library{dir / "library.json"};
    Announcer announcer;
    std::unique_ptr<MainWindow> window;
    QStringList said;
};

}  // namespace quorvel::test
