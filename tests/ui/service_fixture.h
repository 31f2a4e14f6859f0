#pragma once
// What the interface's tests stand on: the services in a temporary folder, an engine on the
// scripted device layer, a record of every announcement, and answers for the dialog seam, which a
// test fills and the seam consumes in order.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "audio/engine/engine.h"
#include "audio/engine_fixture.h"
#include "audio/engine_test_access.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "eventually_qt.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/ui_seams.h"

// Readable failure messages for the announcements.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::test {

// A short stereo WAV of a constant level; `rate` lets a test make a file the engine resamples.
inline std::filesystem::path write_tone(const std::filesystem::path& path, double seconds = 0.2,
                                        int rate = 44100, float level = 0.25f) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> data(frames * 2, level);
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

inline std::filesystem::path write_junk(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary) << "this is not audio";
    return path;
}

// Answers the seam gives, consumed in order; an empty queue rejects / cancels.
struct SeamAnswers {
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::deque<QStringList> file_choices;
    std::deque<QString> folder_choices;
    std::deque<QString> save_choices;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<QAction*(QMenu&)> popup_choice;  // null: the popup closes without a choice

    // Every call of `seam` from now on is served from these queues. A dialog is shown and
    // active before its answer runs, as a user would meet it.
    void serve(DialogSeam& seam) {
        seam.run = [this](QDialog& dialog) {
            if (dialogs.empty()) return int(QDialog::Rejected);
            auto answer = std::move(dialogs.front());
            dialogs.pop_front();
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            eventually_processing([&] { return dialog.isActiveWindow(); }, std::chrono::seconds(2));
            return answer(dialog);
        };
        seam.open_files = [this](QWidget*, const QString&, const QString&, const QString&) {
            if (file_choices.empty()) return QStringList();
            QStringList files = file_choices.front();
            file_choices.pop_front();
            return files;
        };
        seam.choose_folder = [this](QWidget*, const QString&, const QString&) {
            if (folder_choices.empty()) return QString();
            QString folder = folder_choices.front();
            folder_choices.pop_front();
            return folder;
        };
        seam.save_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            if (save_choices.empty()) return QString();
            QString file = save_choices.front();
            save_choices.pop_front();
            return file;
        };
        seam.ask_yes_no = [this](QWidget*, const QString&, const QString&) {
            if (answers.empty()) return QMessageBox::No;
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        seam.popup = [this](QMenu& menu, const QPoint&) -> QAction* {
            return popup_choice ? popup_choice(menu) : nullptr;
        };
    }
};

// The settings, the activity log and the library in a temporary folder, and an engine on the
// scripted device layer. A rig sets up what it needs (settings, library, files, the device
// catalogue) and then starts the engine.
struct ServiceRig : SeamAnswers {
    TempDir dir;
    Config config{dir / "config.json"};
    ActivityLog log{dir / "logs" / "activity.log"};
    MediaLibrary library{dir / "library.json"};
    ScriptedBackend* backend = nullptr;  // owned by the engine once it starts
    std::unique_ptr<AudioEngine> engine;
    Announcer announcer;
    QStringList said;

    ServiceRig() : _backend(std::make_unique<ScriptedBackend>()) {
        std::filesystem::create_directories(dir / "logs");
        backend = _backend.get();
        usual_machine(*backend);
    }

    // `audio` false: the device layer has no audio at all.
    AudioEngine::StartResult start_engine(bool audio) {
        backend->is_available = audio;
        engine = std::make_unique<AudioEngine>(config, &log, std::move(_backend));
        AudioEngine::StartResult started = engine->start();
        QObject::connect(&announcer, &Announcer::announced,
                         [this](const QString& t) { said << t; });
        return started;
    }

    void slots_setting(const Json& slot_map) { config.set(keys::sfx::slot_files, slot_map); }

    // One master callback of the engine's block, as the device would run it, once every
    // streamed voice has its next block ready (so the block is never a miss).
    void pump(unsigned status = 0) {
        EXPECT_TRUE(eventually_processing([&] { return internals(*engine)._voices_ready(); }));
        std::vector<float> out;
        const auto streams = backend->running();
        if (!streams.empty()) backend->pump_output(streams.front().id, out, 256, status);
    }

    // Adds tracks of `seconds` each to the library, made as files in the test's folder.
    std::vector<std::string> add_tracks(std::initializer_list<const char*> names,
                                        double seconds = 5.0) {
        std::vector<std::string> paths;
        for (const char* name : names) {
            paths.push_back(write_tone(dir / (std::string(name) + ".wav"), seconds).string());
            library.add(paths.back());
        }
        return paths;
    }

  private:
    std::unique_ptr<ScriptedBackend> _backend;  // until the engine takes it
};

}  // namespace quorvel::test
