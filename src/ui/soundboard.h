#pragma once
// The soundboard: the decoded effect of every slot and the operations that assign, load, reload
// and play slot_map. It owns the cache of decoded buffers; the engine plays them from memory, so a
// slot key never decodes anything. UI thread only.
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/stereo_buffer.h"
#include "core/config.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class AudioEngine;
class SfxPanel;
struct DialogSeam;

class Soundboard : public QObject {
    Q_OBJECT
  public:
    using Cache = std::map<std::string, std::shared_ptr<const StereoBuffer>, std::less<>>;

    // `restore_add_media_focus` brings the focus back to where the Add Media popup was opened.
    Soundboard(AudioEngine& engine, Config& config, Announcer& announcer, ActivityLog& log,
               SfxPanel& panel, DialogSeam& seam, QWidget* dialog_parent,
               std::function<void()> restore_add_media_focus);

    // Plays a slot at once; says why when it cannot. A successful trigger says nothing.
    void trigger(std::string_view label);
    // Decodes one slot at the engine's rate; false when its file is missing or undecodable.
    bool preload(std::string_view label, bool silent = false);
    // Stores the assignment, loads it and says so.
    void assign_slot(std::string_view label, const std::string& path, const QString& name);
    void stop_all();
    // Effects volume by `step` percent, stored and spoken.
    void change_volume(int step);

    // The Add Sound Effect file dialog, then the slot dialog for each chosen file.
    void add_sound_effect();
    // The slot dialog (and the conflict dialog) for one file.
    void assign_sound_effect(const std::string& path);
    // The Assignments dialog, and the slot_map it cleared.
    void show_assignments();

    // Decodes every assigned slot again, all at once, silently (start, restore, audio restart);
    // slot_map without an assignment lose their buffer and show empty. Returns the slot_map loaded.
    int load_all();
    // After an audio restart the buffers must be decoded again at the new rate.
    void reload_sound_effects() { load_all(); }

    const Cache& cache() const { return _cache; }

  private:
    std::string _path_of(std::string_view label) const;
    void _store_slots(const Json& slot_map);

    AudioEngine& _engine;
    Config& _config;
    Announcer& _announcer;
    ActivityLog& _log;
    SfxPanel& _panel;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    std::function<void()> _restore_add_media_focus;
    Cache _cache;
};

}  // namespace quorvel
