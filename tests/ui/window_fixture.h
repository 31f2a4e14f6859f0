#pragma once
// The real main window on the offscreen platform, over services in a temporary folder and an
// engine on the scripted device layer. Modal dialogs, pickers and questions go through the
// window's seam, which a test fills with answers; every announcement is recorded.
#include "service_fixture.h"
#include "ui/controllers/soundboard.h"
#include "ui/controllers/update_ui.h"
#include "ui/main_window.h"

namespace quorvel::test {

struct WindowRig : ServiceRig {
    std::unique_ptr<MainWindow> window;

    // `prepare` runs before the window is made (settings, library, files).
    explicit WindowRig(const std::function<void(WindowRig&)>& prepare = {}, bool audio = true) {
        if (prepare) prepare(*this);
        start_engine(audio);
        window = std::make_unique<MainWindow>(*engine, config, library, announcer, log);
        // No test reaches the real update server: a quiet check after start finds nobody here.
        Updater::Options offline;
        offline.manifest_url = "https://127.0.0.1:1/updates/quorvel.json";
        window->updater().configure(offline);
        serve(window->seam());
        window->show();
        QApplication::setActiveWindow(window.get());
        eventually_processing([&] { return window->isActiveWindow(); }, std::chrono::seconds(2));
        wait_for_loads();  // the restore's effects
        said.clear();
    }

    ~WindowRig() {
        if (window) window->shutdown();
    }

    // The key goes to whatever has the focus, as a real key press would.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = window.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }

    // A key with modifiers already held, without the presses of the modifier keys themselves
    // (QTest sends those with no key symbol, which reads as the right Control key).
    void send(int key, Qt::KeyboardModifiers modifiers, QWidget* target = nullptr) {
        if (!target) target = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }

    // Processes events until every effect load asked for so far has ended.
    bool wait_for_loads() {
        return eventually_processing([&] { return window->soundboard().loading() == 0; });
    }

    // Waits past the ready sentence of the session restore.
    void wait_until_ready() {
        eventually_processing(
            [&] { return said.join('\n').contains(" ready. Sound Effects window."); });
    }
};

}  // namespace quorvel::test
