/*
 * Connects slot keys to decoded sounds held in memory. The config stores which file belongs to
 * which slot; preload turns an assignment into a load request, a worker decodes it, and _loaded
 * puts the buffer in _cache, from which trigger and ready take it. _loading holds the requests
 * still on their way, under the same lower-case labels as the cache. Paths are read from the
 * config, so an assignment must be stored before preload is called.
 */
#include "soundboard.h"

#include <QMetaObject>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "audio/roles/devices.h"
#include "audio/roles/mixer.h"
#include "core/activity_log.h"
#include "core/hotkeys.h"
#include "core/media_library.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/media_files.h"
#include "ui/dialogs/assignments_dialog.h"
#include "ui/dialogs/slot_conflict_dialog.h"
#include "ui/dialogs/slot_select_dialog.h"
#include "ui/panels/slot_view.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

QString display(std::string_view label) {
    return QString::fromStdString(key_display(label));
}

QString base_name(const std::string& path) {
    return QString::fromStdString(track_name_for(path));
}

// The user's bound on one effect's decoded memory; a value that is no size gives the default.
std::size_t effect_memory_limit(const Config& config) {
    // The setting is in megabytes and the shift by 20 turns it into bytes: 64 becomes 67108864.
    // Values from 1 to 1048576 are accepted; 0, a negative number or a larger one falls back to
    // the default before the cast, so a negative value cannot wrap to a huge size.
    constexpr int default_mb = keys::limits::effect_memory_mb.fallback;
    const int mb = config.read(keys::limits::effect_memory_mb);
    return static_cast<std::size_t>(mb >= 1 && mb <= (1 << 20) ? mb : default_mb) << 20;
}

// Labels are lower-cased before they serve as keys in _cache and _loading, so a slot is found
// whichever case the caller uses. The cast to unsigned char is needed because tolower is undefined
// for negative char values.
std::string lower(std::string_view label) {
    std::string out(label);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Soundboard::Soundboard(EngineDevices& devices, EngineMixer& mixer, Config& config,
                       Announcer& announcer, ActivityLog& log, SlotView& view, DialogSeam& seam,
                       QWidget* dialog_parent, std::function<void()> restore_add_media_focus)
    : QObject(dialog_parent),
      _devices(devices),
      _mixer(mixer),
      _config(config),
      _announcer(announcer),
      _log(log),
      _view(view),
      _seam(seam),
      _dialog_parent(dialog_parent),
      _restore_add_media_focus(std::move(restore_add_media_focus)),
      _loader([this](EffectLoader::Result result) {
          // On a worker: the result crosses to this thread with the event.
          auto moved = std::make_shared<EffectLoader::Result>(std::move(result));
          // The queued call runs _loaded in the event loop of this object's thread, so a worker
          // does not touch _cache or _loading. With this as the context, Qt drops a call still
          // waiting when the object is destroyed. The shared pointer keeps the lambda copyable
          // without copying the sound.
          QMetaObject::invokeMethod(
              this, [this, moved] { _loaded(std::move(*moved)); }, Qt::QueuedConnection);
      }) {
    _watch_slot_files();
}

std::string Soundboard::_path_of(std::string_view label) const {
    return slot_path(_config.read(keys::sfx::slot_files), label);
}

std::vector<std::string> Soundboard::assigned_files() const {
    std::vector<std::string> files;
    const Json slot_map = _config.read(keys::sfx::slot_files);
    for (std::string_view label : SLOT_KEYS) {
        if (std::string path = slot_path(slot_map, label); !path.empty()) files.push_back(path);
    }
    return files;
}

// The map goes into the config first, because _watch_slot_files reads it back from there.
void Soundboard::_store_slots(const Json& slot_map) {
    _config.set(keys::sfx::slot_files, slot_map);
    _config.save();
    _watch_slot_files();
}

void Soundboard::_watch_slot_files() {
    const Json slot_map = _config.read(keys::sfx::slot_files);
    std::vector<std::filesystem::path> paths;
    for (std::string_view label : SLOT_KEYS) {
        const std::string path = slot_path(slot_map, label);
        if (!path.empty()) paths.emplace_back(path);
    }
    _presence.watch(paths);
}

bool Soundboard::file_missing(std::string_view label) const {
    const std::string path = _path_of(lower(label));
    // Empty and missing are kept apart: a slot without a path gives false here, so callers test
    // for an empty path themselves.
    return !path.empty() && _presence.present(path) == false;
}

void Soundboard::bind(CommandRegistry& c) {
    c.bind_slots([this](std::string_view slot) { trigger(slot); });
    c.bind(CommandId::sfx_volume_down, [this] { change_volume(-1); });
    c.bind(CommandId::sfx_volume_up, [this] { change_volume(+1); });
    c.bind(CommandId::stop_all_sfx, [this] { stop_all(); });
    c.bind(CommandId::add_sound_effect, [this] { add_sound_effect(); });
    c.bind(CommandId::show_assignments, [this] { show_assignments(); });
}

void Soundboard::trigger(std::string_view raw_label) {
    const std::string label = lower(raw_label);
    const std::string path = _path_of(label);
    if (path.empty()) {
        _announcer.announce(fill("{0} is empty.", {display(label)}));
        return;
    }
    // Before the cache: a sound whose file was deleted does not play from memory either.
    if (file_missing(label)) {
        _announcer.announce(fill("The sound file for {0} is missing: {1}",
                                 {display(label), QString::fromStdString(path)}));
        return;
    }
    // preload takes the old sound out of the cache, so without this test a slot being decoded
    // would be reported as not loaded. That message is left for a slot with no load under way,
    // such as one whose decoding failed.
    if (_loading.contains(label)) {
        _announcer.announce(fill("{0} is still loading.", {display(label)}));
        return;
    }
    auto cached = _cache.find(label);
    if (cached == _cache.end()) {
        _announcer.announce(fill("Sound effect for {0} is not loaded.", {display(label)}));
        return;
    }
    // The gain is asked for at each press, so a changed level applies without decoding again; with
    // no gain function the sound plays at 1.0.
    if (!_mixer.trigger_sfx(cached->second, label, _gain ? _gain(path) : 1.0)) {
        _announcer.announce(QStringLiteral("Audio is not available."));
    }
}

// Makes the same tests as trigger but stays silent. The returned shared pointer keeps the buffer
// alive even if preload drops it from the cache afterwards.
std::optional<Soundboard::Ready> Soundboard::ready(std::string_view raw_label) const {
    const std::string label = lower(raw_label);
    const std::string path = _path_of(label);
    if (path.empty() || file_missing(label) || _loading.contains(label)) return std::nullopt;
    auto cached = _cache.find(label);
    if (cached == _cache.end()) return std::nullopt;
    return Ready{cached->second, _gain ? _gain(path) : 1.0};
}

void Soundboard::preload(std::string_view raw_label, bool silent,
                         const std::optional<QString>& shown_name) {
    const std::string label = lower(raw_label);
    const std::string path = _path_of(label);
    _cache.erase(label);
    if (path.empty()) {
        _loading.erase(label);
        _view.update_slot(label, std::nullopt);
        return;
    }
    // The new ticket overwrites the slot's entry in _loading. If ticket 4 is still being decoded
    // when ticket 5 is issued for the same slot, the result of 4 matches no entry in _loaded and
    // is dropped, whichever of the two finishes first.
    const std::uint64_t ticket = ++_next_ticket;
    _loading[label] = Pending{ticket, path, silent, shown_name};
    _loader.load({ticket, path, _devices.rate(), effect_memory_limit(_config)});
}

void Soundboard::_loaded(EffectLoader::Result result) {
    auto it = std::find_if(_loading.begin(), _loading.end(),
                           [&](const auto& entry) { return entry.second.ticket == result.ticket; });
    if (it == _loading.end()) return;  // replaced by a newer load, or the slot was emptied
    // Label and request are taken out before the erase, which invalidates the iterator. The entry
    // goes now so that the test at the end sees just the loads still open.
    const std::string label = it->first;
    const Pending pending = std::move(it->second);
    _loading.erase(it);
    const QString path = QString::fromStdString(pending.path);
    if (!result.found) {
        if (!pending.silent) {
            _announcer.announce(
                fill("The sound file for {0} was not found: {1}", {display(label), path}));
        }
        // Without a shown name the cell gets the same empty value as an unassigned slot, although
        // the assignment stays in the config.
        _view.update_slot(label, pending.shown_name);
    } else if (!result.decoded.ok()) {
        if (!pending.silent) {
            _announcer.announce(
                fill("Could not load {0}: {1}",
                     {display(label), QString::fromStdString(result.decoded.error)}));
        }
        _view.update_slot(label, pending.shown_name);
    } else {
        _cache[label] = std::make_shared<const StereoBuffer>(std::move(result.decoded.buffer));
        _view.update_slot(label, pending.shown_name.value_or(base_name(pending.path)));
    }
    // A load requested while others are running also has to end before the signal goes out.
    if (_loading.empty()) emit loads_finished();
}

void Soundboard::load_all() {
    // Also a slot that restored settings emptied: its old sound must not stay.
    for (std::string_view label : SLOT_KEYS) preload(label, true);
    _watch_slot_files();
}

void Soundboard::assign_slot(std::string_view raw_label, const std::string& path,
                             const QString& name) {
    const std::string label = lower(raw_label);
    Json slot_map = _config.read(keys::sfx::slot_files);
    // A stored value that is not an object is replaced by an empty one, so that the label can be
    // added as a key.
    if (!slot_map.is_object()) slot_map = Json::object();
    slot_map[label] = path;
    _store_slots(slot_map);
    // Loads from the path just stored. Passing the name keeps the chosen text in the cell even if
    // decoding fails, and the update below shows it without waiting for the worker.
    preload(label, false, name);
    _view.update_slot(label, name);
    _log.write("Assigned " + printable(path) + " to slot " + label);
    _announcer.announce(fill("{0} assigned to {1}.", {name, display(label)}));
    emit assigned(QString::fromStdString(path));
}

void Soundboard::stop_all() {
    _mixer.stop_all_sfx();
    _announcer.announce(QStringLiteral("All sound effects stopped."));
}

void Soundboard::change_volume(int step) {
    // The mixer's answer, not the requested sum, is stored and spoken, so the config and the
    // speech follow what the mixer reports. From 50, a step of +1 asks for 51.
    const int volume = _mixer.set_sfx_volume(_mixer.sfx_volume() + step);
    _config.set(keys::sfx::volume, volume);
    _config.save();
    _announcer.announce(fill("Sound Effects volume: {0} percent.", {QString::number(volume)}));
}

void Soundboard::add_sound_effect() {
    const QStringList files = _seam.open_files(_dialog_parent, QStringLiteral("Add Sound Effect"),
                                               media_start_folder(_config), AUDIO_FILE_FILTER);
    if (files.isEmpty()) {
        _restore_add_media_focus();
        return;
    }
    remember_media_folder(_config, files.front());
    // Cancelling the slot dialog for one file does not stop the others; the next file opens its
    // own dialog.
    for (const QString& file : files) assign_sound_effect(file.toStdString());
    _restore_add_media_focus();
}

void Soundboard::assign_sound_effect(const std::string& path) {
    const QString name = base_name(path);
    // "Choose Another Slot" comes back here; a loop, so no answer deepens the stack.
    for (;;) {
        SlotSelectDialog select(_config.read(keys::sfx::slot_files), _announcer, _dialog_parent);
        const int result = _seam.run(select);
        if (result != QDialog::Accepted || !select.chosen) {
            _announcer.announce(QStringLiteral("Sound effect assignment cancelled."));
            _restore_add_media_focus();
            return;
        }
        const std::string label = *select.chosen;
        const std::string current = _path_of(label);
        if (!current.empty() && same_file(current, path)) {
            _announcer.announce(fill("{0} is already assigned to {1}.", {display(label), name}));
            _restore_add_media_focus();
            return;
        }
        if (!current.empty()) {
            SlotConflictDialog conflict(label, base_name(current), _announcer, _dialog_parent);
            _seam.run(conflict);
            // Closing the conflict dialog without an answer counts as cancel. A choice that is
            // neither cancel nor another slot leaves this block and overwrites the assignment.
            const SlotConflictChoice choice = conflict.choice.value_or(SlotConflictChoice::cancel);
            if (choice == SlotConflictChoice::cancel) {
                _announcer.announce(QStringLiteral("Slot assignment cancelled."));
                _restore_add_media_focus();
                return;
            }
            if (choice == SlotConflictChoice::another) continue;
        }
        assign_slot(label, path, name);
        _restore_add_media_focus();
        return;
    }
}

void Soundboard::show_assignments() {
    const Json before = _config.read(keys::sfx::slot_files);
    AssignmentsDialog dialog(before, _announcer, _dialog_parent);
    dialog.ask = _seam.ask_yes_no;
    _seam.run(dialog);
    const Json after = dialog.slot_map;
    // Stored before the loop, since preload reads the path from the config. The old map is kept
    // for the comparison, so unchanged slots keep their decoded sound.
    _store_slots(after);
    bool changed = false;
    for (std::string_view label : SLOT_KEYS) {
        if (slot_path(before, label) == slot_path(after, label)) continue;
        changed = true;
        preload(label, true);  // an emptied slot loses its sound and shows empty
    }
    _view.refresh_all(after);
    if (changed) {
        _log.write("Sound effect assignments updated");
        _announcer.announce(QStringLiteral("Sound effect assignments updated."));
    }
}

}  // namespace quorvel
