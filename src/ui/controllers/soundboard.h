#pragma once
// The soundboard: ten banks of 36 carts, the decoded effect of every cart of every bank and the
// operations that assign, load, reload and play them, each by its play mode, level and loop; the
// explore mode that says a cart instead of firing it and lets the presenter hear it in the
// headphones. It owns the cache of decoded buffers (keyed by the carts' engine labels: "q" for
// bank 1, "3:q" for bank 3); the engine plays them from memory, so a slot key never decodes
// anything. All of them together stay within a bound of memory.
//
// This thread never touches a sound file: loads are decoded by workers and a slot becomes
// playable when its sound arrives, and whether a slot's file still exists is asked of a state
// that a thread of its own keeps fresh. A slow or stalled disk therefore never freezes the window.
// UI thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp/stereo_buffer.h"
#include "audio/media/effect_loader.h"
#include "audio/media/file_presence.h"
#include "audio/roles/devices.h"
#include "audio/roles/mixer.h"
#include "audio/roles/previews.h"
#include "core/cart_banks.h"
#include "core/config.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class SlotView;
struct DialogSeam;

class Soundboard : public QObject {
    Q_OBJECT
  public:
    using Cache = std::map<std::string, std::shared_ptr<const StereoBuffer>, std::less<>>;

    // `restore_add_media_focus` brings the focus back to where the Add Media popup was opened.
    using Clock = std::function<double()>;  // monotonic seconds
    // The fade of a cart stopped by its second press or on its own, and how soon a second
    // press in explore mode lets the presenter hear the cart.
    static constexpr double CART_STOP_FADE = 0.3;
    static constexpr double RESTART_FADE = 0.01;
    static constexpr double EXPLORE_AGAIN = 3.0;

    Soundboard(EngineDevices& devices, EngineMixer& mixer, EnginePreviews& previews, Config& config,
               Announcer& announcer, ActivityLog& log, SlotView& view, DialogSeam& seam,
               QWidget* dialog_parent, std::function<void()> restore_add_media_focus);

    // The slot keys, the effects volume keys, Stop All Sound Effects (Right Control), Add Sound
    // Effect and the Assignments dialog.
    void bind(CommandRegistry& commands);

    // Plays a cart at once ("q": of the bank in use; "3:q": of bank 3) by its play mode; says
    // why when it cannot. A successful trigger says nothing. In explore mode it says the cart
    // instead, and a second press lets the presenter hear it in the headphones.
    void trigger(std::string_view label);
    // Fades one cart out on its own.
    void stop_cart(std::string_view label);
    // Starts decoding one slot at the engine's rate; its old sound is gone at once and the new
    // one plays once decoded. Unless silent, a missing or undecodable file is said when found.
    // `shown_name`, when given, stays in the cell whatever the outcome.
    void preload(std::string_view label, bool silent = false,
                 const std::optional<QString>& shown_name = std::nullopt);
    // Stores the assignment (in the bank in use) with how the cart plays, loads it and says so.
    void assign_slot(std::string_view label, const std::string& path, const QString& name,
                     const CartOptions& options = {});
    void stop_all();
    // Effects volume by `step` percent, stored and spoken.
    void change_volume(int step);

    // The Add Sound Effect file dialog, then the slot dialog for each chosen file.
    void add_sound_effect();
    // The slot dialog (and the conflict dialog) for one file.
    void assign_sound_effect(const std::string& path);
    // The Assignments dialog, and the slot_map it cleared.
    void show_assignments();

    // ---- banks ----
    int bank() const { return _bank; }
    // The keys play bank `bank` (1 to 10) from now on; its name is said.
    void switch_bank(int bank);
    // The next or the previous bank, round from 10 to 1.
    void step_bank(int step);
    // Asks for the bank's name and keeps it.
    void name_bank();
    void toggle_explore();
    bool exploring() const { return _exploring; }
    void set_clock(Clock clock) { _clock = std::move(clock); }
    // Decoded memory all carts take now, in bytes.
    std::size_t decoded_bytes() const;
    // The engine label of a cart ("q" of the bank in use in bank 3 is "3:q").
    std::string engine_label(std::string_view label) const;

    // The files assigned to carts, of every bank, in bank and slot order.
    std::vector<std::string> assigned_files() const;
    // Decodes every assigned slot again, silently (start, restore, audio restart); slots without
    // an assignment lose their buffer and show empty. loads_finished follows when all are in.
    void load_all();
    // After an audio restart the buffers must be decoded again at the new rate.
    void reload_sound_effects() { load_all(); }

    // The linear gain an effect's file plays at (loudness levelling); without one, as is.
    void set_gain(std::function<double(const std::string& path)> gain) { _gain = std::move(gain); }

    // What a slot key would play now, with its gain, for a control that triggers the engine from
    // another thread; nothing when a key press would only say why it cannot play.
    // Only a cart that plays over itself and does not loop: the others go by the UI thread,
    // which knows whether they sound.
    struct Ready {
        std::shared_ptr<const StereoBuffer> sound;
        double gain = 1.0;
        std::string label;  // the engine label
    };
    std::optional<Ready> ready(std::string_view label) const;

    const Cache& cache() const { return _cache; }
    // Slots whose sound is being decoded.
    std::size_t loading() const { return _loading.size(); }
    // The slot's file was found missing by the last look at it.
    bool file_missing(std::string_view label) const;

  signals:
    // Every load asked for has ended (loaded or failed).
    void loads_finished();
    // A file was assigned to a slot.
    void assigned(const QString& path);

  private:
    struct Cart {
        int bank = 1;
        std::string slot;
        std::string key;  // the engine label, the cache's key
    };
    std::optional<Cart> _cart(std::string_view label) const;
    std::string _path_of(const Cart& cart) const;
    // "Key Q" in the bank in use, "Key Q of bank 3" in another.
    QString _display(const Cart& cart) const;
    double _gain_of(const Cart& cart, const std::string& path) const;
    void _explore(const Cart& cart, const std::string& path);
    void _show_bank();

    // A load on its way; a newer load of the same slot replaces it, and its result is dropped.
    struct Pending {
        std::uint64_t ticket = 0;
        std::string path;
        bool silent = true;
        std::optional<QString> shown_name;
        Cart cart;
    };

    void _store_slots(const Json& slot_map);
    // The slot files the presence thread looks at follow the stored assignments.
    void _watch_slot_files();
    void _loaded(EffectLoader::Result result);

    EngineDevices& _devices;
    EngineMixer& _mixer;
    EnginePreviews& _previews;
    Config& _config;
    CartBanks _banks;
    int _bank = 1;
    bool _exploring = false;
    // The cart last said in explore mode, and when.
    std::optional<std::pair<std::string, double>> _explored;
    Clock _clock;
    // Silent loads refused by the memory bound since the last time all loads had ended.
    std::size_t _refused = 0;
    Announcer& _announcer;
    ActivityLog& _log;
    SlotView& _view;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    std::function<void()> _restore_add_media_focus;
    std::function<double(const std::string& path)> _gain;
    Cache _cache;
    std::map<std::string, Pending, std::less<>> _loading;
    std::uint64_t _next_ticket = 0;
    FilePresence _presence;
    EffectLoader _loader;  // last: its deliveries end before anything above goes
};

}  // namespace quorvel
