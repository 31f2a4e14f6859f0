// The real start-up and main window, plus F5 and F6 to announce the first and second sentence
// given on the command line, so an accessibility client can register its listeners first and
// then make the program speak.
#include <QApplication>
#include <QShortcut>

#include "app/startup.h"
#include "ui/announcer.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quorvel::configure_application(app);
    quorvel::Services services = quorvel::start_services(app);
    const Qt::Key keys[] = {Qt::Key_F5, Qt::Key_F6};
    for (int i = 0; i < 2 && i + 1 < argc; ++i) {
        const QString sentence = QString::fromUtf8(argv[i + 1]);
        auto* shortcut = new QShortcut(QKeySequence(keys[i]), services.window.get());
        QObject::connect(shortcut, &QShortcut::activated,
                         [&services, sentence] { services.announcer->announce(sentence); });
    }
    const int code = QApplication::exec();
    services.window->_shutdown();
    return code;
}
