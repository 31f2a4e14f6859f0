/*
 * Plays short sounds from banks of key slots, keeping the decoded sound of every bank in memory so
 * a key answers at once. A label becomes a cart, whose bank-qualified key is shared by the cache,
 * the pending loads and the mixer. Loading runs apart from this: preload files a ticket, a worker
 * decodes, and the result returns through the event loop to _loaded, which fills the cache. Slot
 * maps must be stored before preload, because it reads the path from the store. Except for the
 * loader's callback, the state is used on the object's own thread.
 */
#include "soundboard.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "audio/roles/devices.h"
#include "audio/roles/mixer.h"
#include "core/activity_log.h"
#include "core/hotkeys.h"
#include "core/loudness.h"
#include "core/media_library.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/media_files.h"
#include "ui/dialogs/assignments_dialog.h"
#include "ui/dialogs/bank_name_dialog.h"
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
    // Accepts 1 to 1,048,576 MiB. The cast comes before the shift, because shifting the int would
    // overflow from 2048 MiB upwards. A setting of 64 gives 67,108,864 bytes, and 0 or a negative
    // number gives the default.
    constexpr int default_mb = keys::limits::effect_memory_mb.fallback;
    const int mb = config.read(keys::limits::effect_memory_mb);
    return static_cast<std::size_t>(mb >= 1 && mb <= (1 << 20) ? mb : default_mb) << 20;
}

// The bound on all effects together, in MiB.
int effects_memory_mb(const Config& config) {
    // Stays in MiB because the messages quote it; _loaded turns it into bytes for the comparison.
    constexpr int default_mb = keys::limits::effects_memory_mb.fallback;
    const int mb = config.read(keys::limits::effects_memory_mb);
    return mb >= 1 && mb <= (1 << 20) ? mb : default_mb;
}

// A steady clock, so a change of the system time cannot stretch or cut the time allowed between
// two presses. Only differences of its values mean anything.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "3 seconds", "2.5 seconds", "1 second": how long a cart lasts, in words.
QString length_words(double seconds) {
    // One decimal below ten seconds, whole seconds from there on: 2.46 is told as 2.5 and 12.4 as
    // 12. The singular is chosen by the rounded value, so 0.96 reads "1 second". The 'g' format
    // drops a trailing ".0".
    const double shown = seconds < 10.0 ? std::round(seconds * 10.0) / 10.0 : std::round(seconds);
    const QString number = QString::number(shown, 'g', 6);
    return number + (shown == 1.0 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

std::string lower(std::string_view label) {
    std::string out(label);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The dialog parent is also the QObject parent and deletes this object; the references are
// borrowed and must outlive it. No sound is loaded here: that takes load_all or an assignment.
Soundboard::Soundboard(EngineDevices& devices, EngineMixer& mixer, EnginePreviews& previews,
                       Config& config, Announcer& announcer, ActivityLog& log, SlotView& view,
                       DialogSeam& seam, QWidget* dialog_parent,
                       std::function<void()> restore_add_media_focus)
    : QObject(dialog_parent),
      _devices(devices),
      _mixer(mixer),
      _previews(previews),
      _config(config),
      _banks(config),
      _clock(monotonic_seconds),
      _announcer(announcer),
      _log(log),
      _view(view),
      _seam(seam),
      _dialog_parent(dialog_parent),
      _restore_add_media_focus(std::move(restore_add_media_focus)),
      _loader([this](EffectLoader::Result result) {
          // On a worker: the result crosses to this thread with the event.
          auto moved = std::make_shared<EffectLoader::Result>(std::move(result));
          // Queued to this object's thread, so the maps need no lock and _loaded never runs in the
          // middle of another method. The shared pointer keeps the closure copyable while the
          // decoded samples are moved and not copied.
          QMetaObject::invokeMethod(
              this, [this, moved] { _loaded(std::move(*moved)); }, Qt::QueuedConnection);
      }) {
    // The bank has to be known before it is shown.
    _bank = _banks.current();
    _watch_slot_files();
    _show_bank();
}

// A label without a bank parses as bank 0 and means the bank in use; one such as "2:" plus a slot
// keeps bank 2 whatever is shown. Both ways of naming a cart end in the same key, which the maps
// and the mixer rely on. A label that does not parse gives nullopt, and callers then do nothing.
std::optional<Soundboard::Cart> Soundboard::_cart(std::string_view label) const {
    const auto address = parse_cart(label);
    if (!address) return std::nullopt;
    const int bank = address->bank == 0 ? _bank : address->bank;
    return Cart{bank, address->slot, cart_label(bank, address->slot)};
}

// Empty when the slot holds nothing.
std::string Soundboard::_path_of(const Cart& cart) const {
    return slot_path(_banks.slot_map(cart.bank), cart.slot);
}

QString Soundboard::_display(const Cart& cart) const {
    // The bank is named only when it is not the one in use, so a sound from another bank that
    // finishes loading late is not mistaken for one on the current keys.
    if (cart.bank == _bank) return display(cart.slot);
    return fill("{0} of bank {1}", {display(cart.slot), QString::number(cart.bank)});
}

// The file's own gain times the cart's level; without a gain function the first factor is 1.0. A
// file gain of 0.5 with a level of +6 dB, about 2.0 as a factor, gives about 1.0.
double Soundboard::_gain_of(const Cart& cart, const std::string& path) const {
    const double level = db_to_linear(_banks.options(cart.bank, cart.slot).level_db);
    return (_gain ? _gain(path) : 1.0) * level;
}

// A label that is no cart comes back unchanged, so the caller always has a usable text.
std::string Soundboard::engine_label(std::string_view label) const {
    const auto cart = _cart(label);
    return cart ? cart->key : std::string(label);
}

// Covers every bank, not just the one shown. A file assigned to two carts is listed twice.
std::vector<std::string> Soundboard::assigned_files() const {
    std::vector<std::string> files;
    for (int bank = 1; bank <= BANKS; ++bank) {
        const Json slot_map = _banks.slot_map(bank);
        for (std::string_view label : SLOT_KEYS) {
            if (std::string path = slot_path(slot_map, label); !path.empty()) files.push_back(path);
        }
    }
    return files;
}

// Writes the bank in use only. The watch is renewed with each change, so file_missing can answer
// for a file that was just assigned.
void Soundboard::_store_slots(const Json& slot_map) {
    _banks.set_slot_map(_bank, slot_map);
    _watch_slot_files();
}

void Soundboard::_watch_slot_files() {
    std::vector<std::filesystem::path> paths;
    for (const std::string& path : assigned_files()) paths.emplace_back(path);
    _presence.watch(paths);
}

// An empty slot is not missing; a path counts as missing only when the presence watch answers
// false for it.
bool Soundboard::file_missing(std::string_view label) const {
    const auto cart = _cart(label);
    if (!cart) return false;
    const std::string path = _path_of(*cart);
    return !path.empty() && _presence.present(path) == false;
}

// Counts the cached sounds and not the loads still under way. Two carts with the same file count
// twice, since each load makes its own buffer.
std::size_t Soundboard::decoded_bytes() const {
    std::size_t bytes = 0;
    for (const auto& [key, buffer] : _cache) bytes += buffer->samples.size() * sizeof(float);
    return bytes;
}

void Soundboard::bind(CommandRegistry& c) {
    c.bind_slots([this](std::string_view slot) { trigger(slot); });
    c.bind_argued(CommandId::stop_cart, [this](std::string_view slot) { stop_cart(slot); });
    c.bind_argued(CommandId::choose_bank, [this](std::string_view bank) {
        // Text that is no number gives 0 here, which the range check turns away together with
        // banks that do not exist.
        const int n = std::atoi(std::string(bank).c_str());
        if (n >= 1 && n <= BANKS) switch_bank(n);
    });
    c.bind(CommandId::next_bank, [this] { step_bank(+1); });
    c.bind(CommandId::previous_bank, [this] { step_bank(-1); });
    c.bind(CommandId::toggle_explore, [this] { toggle_explore(); });
    c.bind_checked(CommandId::toggle_explore, [this] { return _exploring; });
    c.bind(CommandId::name_bank, [this] { name_bank(); });
    c.bind(CommandId::sfx_volume_down, [this] { change_volume(-1); });
    c.bind(CommandId::sfx_volume_up, [this] { change_volume(+1); });
    c.bind(CommandId::stop_all_sfx, [this] { stop_all(); });
    c.bind(CommandId::add_sound_effect, [this] { add_sound_effect(); });
    c.bind(CommandId::show_assignments, [this] { show_assignments(); });
}

void Soundboard::trigger(std::string_view raw_label) {
    const auto cart = _cart(raw_label);
    if (!cart) return;
    const std::string path = _path_of(*cart);
    // Explore mode comes before every other check, so no key reaches the main output while it is
    // on.
    if (_exploring) {
        _explore(*cart, path);
        return;
    }
    if (path.empty()) {
        _announcer.announce(fill("{0} is empty.", {_display(*cart)}));
        return;
    }
    // Before the cache: a sound whose file was deleted does not play from memory either.
    if (file_missing(cart->key)) {
        _announcer.announce(fill("The sound file for {0} is missing: {1}",
                                 {_display(*cart), QString::fromStdString(path)}));
        return;
    }
    // Asked before the cache, because preload drops the old sound at once: a cart being loaded
    // would otherwise be told as not loaded.
    if (_loading.contains(cart->key)) {
        _announcer.announce(fill("{0} is still loading.", {_display(*cart)}));
        return;
    }
    auto cached = _cache.find(cart->key);
    if (cached == _cache.end()) {
        _announcer.announce(fill("Sound effect for {0} is not loaded.", {_display(*cart)}));
        return;
    }
    const CartOptions options = _banks.options(cart->bank, cart->slot);
    // Overlap carts skip the question to the mixer, as each press simply adds a copy. For the
    // other modes it decides between stopping, restarting and starting.
    const bool sounding = options.mode != CartMode::overlap && _mixer.sfx_sounding(cart->key);
    // A second press of a toggle cart ends it and starts nothing. No words are spoken, since the
    // fade itself is the answer.
    if (sounding && options.mode == CartMode::toggle) {
        _mixer.fade_out_sfx(cart->key, CART_STOP_FADE);
        return;
    }
    // A restart fades the copy that sounds in a few milliseconds instead of cutting it.
    if (sounding && options.mode == CartMode::restart) _mixer.fade_out_sfx(cart->key, RESTART_FADE);
    // The cart's key goes along as the name under which the mixer can later be asked about this
    // sound or told to fade it.
    if (!_mixer.trigger_sfx(cached->second, cart->key, _gain_of(*cart, path), options.loop)) {
        _announcer.announce(QStringLiteral("Audio is not available."));
    }
}

// The first press describes the cart, and a second press of the same key within EXPLORE_AGAIN
// seconds plays it on the monitor. Pressing A, B, A describes all three times, because only the
// latest key is remembered.
void Soundboard::_explore(const Cart& cart, const std::string& path) {
    const double now = _clock();
    const bool again =
        _explored && _explored->first == cart.key && now - _explored->second <= EXPLORE_AGAIN;
    // Noted even for an empty slot, so a press elsewhere in between always breaks the pair.
    _explored = std::make_pair(cart.key, now);
    if (path.empty()) {
        _announcer.announce(fill("{0} is empty.", {_display(cart)}));
        return;
    }
    auto cached = _cache.find(cart.key);
    if (again) {
        // Forgotten after a second press, so a third quick press describes the cart again instead
        // of restarting it.
        _explored.reset();
        // In the headphones only: the audience never hears a cart being explored.
        if (!_devices.monitor_stream_active()) {
            _announcer.announce(
                QStringLiteral("Explored carts are heard in the headphones only. "
                               "Choose a monitor device in Settings, Audio."));
            return;
        }
        // Stops what the monitor still plays, so explored carts follow each other and do not pile
        // up. The preview is started from the path and not from the cache, so a cart that is not
        // loaded can be tried too.
        _previews.stop_all_monitor();
        if (auto problem = _previews.start_monitor(path, std::nullopt, _gain_of(cart, path)))
            _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    QString sentence = fill("{0}: {1}", {_display(cart), base_name(path)});
    if (cached == _cache.end()) {
        sentence += QStringLiteral(", not loaded.");
        _announcer.announce(sentence);
        return;
    }
    const CartOptions options = _banks.options(cart.bank, cart.slot);
    // At least 1, so a device without a rate cannot cause a division by zero. Sounds are requested
    // at the device's rate, so frames over rate is the length: 110,250 frames at 44,100 give 2.5
    // seconds.
    const double rate = std::max(1, _devices.rate());
    sentence += QStringLiteral(", ") + length_words(double(cached->second->frames()) / rate);
    sentence += QStringLiteral(", ") + QString::fromStdString(cart_mode_words(options.mode));
    if (options.loop) sentence += QStringLiteral(", loop");
    if (options.level_db != 0.0) {
        // Rounded to a tenth; the sign is written separately, so the number itself is formatted
        // without one. A level of -3.04 is told as minus 3 dB, one of 2.5 as +2.5 dB.
        const double db = std::round(options.level_db * 10.0) / 10.0;
        sentence +=
            fill(", level {0}{1} dB", {db < 0 ? QString::fromUtf8("\u2212") : QStringLiteral("+"),
                                       QString::number(std::fabs(db), 'g', 4)});
    }
    _announcer.announce(sentence + u'.');
}

void Soundboard::stop_cart(std::string_view raw_label) {
    const auto cart = _cart(raw_label);
    if (!cart) return;
    // Asked first so that the words match what happens: fading a silent cart would otherwise be
    // announced as a stop.
    if (!_mixer.sfx_sounding(cart->key)) {
        _announcer.announce(fill("{0} is not playing.", {_display(*cart)}));
        return;
    }
    _mixer.fade_out_sfx(cart->key, CART_STOP_FADE);
    _announcer.announce(fill("{0} stopped.", {_display(*cart)}));
}

// Gives everything needed to sound a cart, but only where a press would do nothing except start
// one more copy. Explore mode, an empty, missing, loading or unloaded cart, a loop and the modes
// that depend on what is sounding all give nullopt and are left to trigger. Nothing is announced
// here.
std::optional<Soundboard::Ready> Soundboard::ready(std::string_view raw_label) const {
    const auto cart = _cart(raw_label);
    if (!cart || _exploring) return std::nullopt;
    const std::string path = _path_of(*cart);
    if (path.empty() || file_missing(cart->key) || _loading.contains(cart->key))
        return std::nullopt;
    const CartOptions options = _banks.options(cart->bank, cart->slot);
    if (options.mode != CartMode::overlap || options.loop) return std::nullopt;
    auto cached = _cache.find(cart->key);
    if (cached == _cache.end()) return std::nullopt;
    return Ready{cached->second, _gain_of(*cart, path), cart->key};
}

// Starts a fresh load of the cart's stored file; the outcome is handled in _loaded. A silent load
// does not announce its own failure, and shown_name is the name for the cell instead of the
// file's.
void Soundboard::preload(std::string_view raw_label, bool silent,
                         const std::optional<QString>& shown_name) {
    const auto cart = _cart(raw_label);
    if (!cart) return;
    const std::string path = _path_of(*cart);
    // Dropped before the load, so the old sound cannot play under a new assignment and does not
    // count against the memory bound when the new one arrives.
    _cache.erase(cart->key);
    const bool shown = cart->bank == _bank;
    if (path.empty()) {
        // Removing the pending entry also disowns a load still running for the slot: its ticket
        // will no longer be found.
        _loading.erase(cart->key);
        if (shown) _view.update_slot(cart->slot, std::nullopt);
        return;
    }
    // Each load has its own number, and a cart keeps only its latest. If ticket 7 is running when
    // the slot is assigned again as ticket 8, the result of 7 matches nothing and is dropped,
    // whichever of the two finishes first.
    const std::uint64_t ticket = ++_next_ticket;
    _loading[cart->key] = Pending{ticket, path, silent, shown_name, *cart};
    _loader.load({ticket, path, _devices.rate(), effect_memory_limit(_config)});
}

void Soundboard::_loaded(EffectLoader::Result result) {
    auto it = std::find_if(_loading.begin(), _loading.end(),
                           [&](const auto& entry) { return entry.second.ticket == result.ticket; });
    if (it == _loading.end()) return;  // replaced by a newer load, or the slot was emptied
    // Copied before the entry is moved out on the next line and erased, as the messages and the
    // cell still need it.
    const Cart cart = it->second.cart;
    const Pending pending = std::move(it->second);
    _loading.erase(it);
    const QString path = QString::fromStdString(pending.path);
    // Sounds of other banks are kept but must not write into the cells, which show the bank in use
    // by slot alone.
    const bool shown = cart.bank == _bank;
    const auto show = [&](const std::optional<QString>& name) {
        if (shown) _view.update_slot(cart.slot, name);
    };
    // The bound is read and tested per arrival, against what is cached already. With a bound of
    // 100 MB and 90 in use, a sound of 12 is refused, while a later one of 5 still fits.
    const int bound_mb = effects_memory_mb(_config);
    // Taken here because the buffer is moved into the cache further down.
    const std::size_t bytes = result.decoded.buffer.samples.size() * sizeof(float);
    if (!result.found) {
        if (!pending.silent) {
            _announcer.announce(
                fill("The sound file for {0} was not found: {1}", {_display(cart), path}));
        }
        show(pending.shown_name);
    } else if (!result.decoded.ok()) {
        if (!pending.silent) {
            _announcer.announce(
                fill("Could not load {0}: {1}",
                     {_display(cart), QString::fromStdString(result.decoded.error)}));
        }
        show(pending.shown_name);
    } else if (decoded_bytes() + bytes > (static_cast<std::size_t>(bound_mb) << 20)) {
        // Every bank's carts stay in memory for instant switching, within the user's bound.
        _log.write("Not loaded (all sound effects would pass " + std::to_string(bound_mb) +
                   " MB): " + printable(pending.path));
        // Silent refusals are only counted, so loading all banks ends in one sentence with the
        // total instead of one per cart.
        if (pending.silent) {
            ++_refused;
        } else {
            _announcer.announce(
                fill("Could not load {0}: all sound effects together would take "
                     "more than {1} MB.",
                     {_display(cart), QString::number(bound_mb)}));
        }
        show(pending.shown_name);
    } else {
        // Shared and const: the cart handed out by ready keeps its samples even if the cache entry
        // is replaced.
        _cache[cart.key] = std::make_shared<const StereoBuffer>(std::move(result.decoded.buffer));
        show(pending.shown_name.value_or(base_name(pending.path)));
    }
    // Reached after each result but acted on only when no load is left, so the signal also follows
    // a single assignment once its sound is done.
    if (_loading.empty()) {
        if (_refused > 0) {
            _announcer.announce(
                fill("{0} sound effect{1} not loaded: all sound effects together "
                     "would take more than {2} MB.",
                     {QString::number(_refused),
                      _refused == 1 ? QStringLiteral(" was") : QStringLiteral("s were"),
                      QString::number(bound_mb)}));
            _refused = 0;
        }
        emit loads_finished();
    }
}

void Soundboard::load_all() {
    // Every bank, so that a bank is played the moment it is chosen; also a slot that restored
    // settings emptied: its old sound must not stay.
    _bank = _banks.current();
    // Silent loads for each slot of each bank; the ones that fail the memory bound are summed up
    // at the end.
    for (int bank = 1; bank <= BANKS; ++bank) {
        // By its bank's number: a bare slot names the bank in use.
        for (std::string_view label : SLOT_KEYS)
            preload(std::to_string(bank) + ":" + std::string(label), true);
    }
    _watch_slot_files();
    // Results come in through the event loop, so the cells are filled here before any of them can
    // update one.
    _view.refresh_all(_banks.slot_map(_bank));
    _show_bank();
}

void Soundboard::_show_bank() {
    QString text = fill("Bank {0}", {QString::number(_bank)});
    const std::string name = _banks.name(_bank);
    // An unnamed bank shows as "Bank 2", a named one as "Bank 2: Jingles".
    if (!name.empty()) text += QStringLiteral(": ") + QString::fromStdString(name);
    _view.show_bank(text);
}

// Nothing is loaded or stopped: keys carry their bank, so sounds from the old bank play on and its
// loads still land in the right place.
void Soundboard::switch_bank(int bank) {
    if (bank < 1 || bank > BANKS) return;
    _bank = bank;
    _banks.set_current(bank);
    // A press before the switch must not count as the first of two presses after coming back.
    _explored.reset();
    // The cells show the bank's carts; those still loading show their names as they arrive.
    _view.refresh_all(_banks.slot_map(bank));
    _show_bank();
    _announcer.announce(QString::fromStdString(_banks.sentence(bank)));
}

void Soundboard::step_bank(int step) {
    // Counts from 0 for the remainder and wraps both ways. Adding BANKS keeps the value from going
    // negative: from bank 1, a step of -1 gives BANKS - 1, which is the last bank; from the last
    // bank, +1 gives 0, which is bank 1.
    switch_bank((_bank - 1 + step + BANKS) % BANKS + 1);
}

void Soundboard::toggle_explore() {
    _exploring = !_exploring;
    _explored.reset();
    _announcer.announce(_exploring
                            ? QStringLiteral("Explore mode on. Cart keys say what they hold; "
                                             "press one twice to hear it in the headphones.")
                            : QStringLiteral("Explore mode off."));
}

void Soundboard::name_bank() {
    BankNameDialog dialog(_bank, QString::fromStdString(_banks.name(_bank)), _dialog_parent);
    if (_seam.run(dialog) != QDialog::Accepted) return;
    // Spaces at the ends are cut, so a name of spaces only is stored as empty and the bank is
    // shown by its number alone.
    const std::string name = dialog.name.trimmed().toStdString();
    _banks.set_name(_bank, name);
    _show_bank();
    _log.write("Bank " + std::to_string(_bank) + " named " + printable(name));
    _announcer.announce(QString::fromStdString(_banks.sentence(_bank)));
}

// Works on the bank in use, as does the bare label handed to preload. The map is stored first,
// since preload reads the path from there. The load is not silent, so a failure is spoken after
// the assignment was announced.
void Soundboard::assign_slot(std::string_view raw_label, const std::string& path,
                             const QString& name, const CartOptions& options) {
    const std::string label = lower(raw_label);
    Json slot_map = _banks.slot_map(_bank);
    // A bank without a usable map starts as an empty object, so the key can be set.
    if (!slot_map.is_object()) slot_map = Json::object();
    slot_map[label] = path;
    _store_slots(slot_map);
    _banks.set_options(_bank, label, options);
    preload(label, false, name);
    _view.update_slot(label, name);
    _log.write("Assigned " + printable(path) + " to slot " + cart_label(_bank, label));
    _announcer.announce(fill("{0} assigned to {1}.", {name, display(label)}));
    emit assigned(QString::fromStdString(path));
}

void Soundboard::stop_all() {
    _mixer.stop_all_sfx();
    _announcer.announce(QStringLiteral("All sound effects stopped."));
}

void Soundboard::change_volume(int step) {
    // The value the mixer gives back, not the requested sum, is saved and spoken, so what is told
    // is what is in force.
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
    // The first file stands for the whole choice, as the next dialog needs one folder to start in.
    remember_media_folder(_config, files.front());
    // Each file gets its own slot dialog in turn. Cancelling one skips that file only, and the
    // next is still asked about.
    for (const QString& file : files) assign_sound_effect(file.toStdString());
    _restore_add_media_focus();
}

void Soundboard::assign_sound_effect(const std::string& path) {
    const QString name = base_name(path);
    // "Choose Another Slot" comes back here; a loop, so no answer deepens the stack.
    for (;;) {
        // Built anew on each pass, so it shows the slots as they are stored at that moment.
        SlotSelectDialog select(_banks.slot_map(_bank), _announcer, _dialog_parent);
        const int result = _seam.run(select);
        if (result != QDialog::Accepted || !select.chosen) {
            _announcer.announce(QStringLiteral("Sound effect assignment cancelled."));
            _restore_add_media_focus();
            return;
        }
        const std::string label = *select.chosen;
        const std::string current = slot_path(_banks.slot_map(_bank), label);
        // The slot already holds this file, so the sound is not loaded again.
        if (!current.empty() && same_file(current, path)) {
            _announcer.announce(fill("{0} is already assigned to {1}.", {display(label), name}));
            _restore_add_media_focus();
            return;
        }
        if (!current.empty()) {
            SlotConflictDialog conflict(label, base_name(current), _announcer, _dialog_parent);
            _seam.run(conflict);
            // Closing the dialog without an answer counts as cancel, so a slot is overwritten only
            // on an explicit choice.
            const SlotConflictChoice choice = conflict.choice.value_or(SlotConflictChoice::cancel);
            if (choice == SlotConflictChoice::cancel) {
                _announcer.announce(QStringLiteral("Slot assignment cancelled."));
                _restore_add_media_focus();
                return;
            }
            if (choice == SlotConflictChoice::another) continue;
        }
        // Reached for an empty slot, or when the conflict was answered with neither cancel nor
        // another slot.
        assign_slot(label, path, name, select.options);
        _restore_add_media_focus();
        return;
    }
}

void Soundboard::show_assignments() {
    // The map from before the dialog is kept to find out afterwards which slots really changed.
    const Json before = _banks.slot_map(_bank);
    AssignmentsDialog dialog(before, _announcer, _dialog_parent);
    dialog.ask = _seam.ask_yes_no;
    _seam.run(dialog);
    const Json after = dialog.slot_map;
    // Must come before the loop, because preload takes its paths from the store and would
    // otherwise reload the old files.
    _store_slots(after);
    bool changed = false;
    for (std::string_view label : SLOT_KEYS) {
        // Only slots whose path differs are loaded again; the others keep their decoded sound and
        // stay playable without a gap.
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
