/*
 * Gates requests that arrive from outside the window. take() queues a request or passes it to
 * _run(), depending on _ready, which set_ready() raises only if attach() has supplied a command
 * registry, so attach() comes first. _run() answers a show request directly and puts a command
 * through its checks; a refusal is logged and announced, then returns before the registry is
 * reached. The target's log and announcer must be set by then, since _run() uses them
 * unconditionally.
 */
#include "outside_commands.h"

#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/sentence.h"

namespace quorvel {

OutsideCommands::OutsideCommands(QObject* parent) : QObject(parent) {}

void OutsideCommands::attach(Target target) {
    _target = std::move(target);
}

void OutsideCommands::set_ready() {
    // Without a registry this stays false, so requests keep waiting for a later call.
    _ready = _target.commands != nullptr;
    if (!_ready) return;
    // The exchange empties the queue before the first request runs, so a take() made meanwhile
    // cannot disturb this loop.
    for (const Waiting& waiting : std::exchange(_waiting, {})) _run(waiting.request, waiting.door);
}

void OutsideCommands::take(const OutsideRequest& request, Door door) {
    if (_ready) {
        _run(request, door);
    } else if (_waiting.size() < MAX_WAITING) {
        // With 16 waiting, a 17th is dropped without a log line.
        _waiting.push_back({request, door});
    }
}

void OutsideCommands::_run(const OutsideRequest& request, Door door) {
    if (request.kind == OutsideRequest::Kind::show) {
        if (_target.bring_to_front) _target.bring_to_front();
        _target.log->write("Started again: window brought to the front");
        _target.announcer->announce(fill("{0} is already running.", {qs(APP_NAME)}));
        return;
    }
    const std::string name = command_name(request.command);
    const bool dialog_open = _target.dialog_open && _target.dialog_open();
    if (dialog_open && door == Door::media_keys) {
        _target.log->write("Media key not run while a dialog is open: " + printable(name));
        _target.announcer->announce(
            fill("{0} was not run: a dialog is open.", {QString::fromStdString(name)}));
        return;
    }
    // The media keys name four transport commands of their own; the other doors name any.
    const bool allowed =
        door == Door::media_keys ||
        outside_may_run(request.command, _target.all_allowed && _target.all_allowed());
    if (!allowed) {
        _target.log->write("Command from outside not allowed: " + printable(name));
        _target.announcer->announce(fill("{0} was not run: other programs may not run it.",
                                         {QString::fromStdString(name)}));
        return;
    }
    // A non-sounding command that all_allowed let through still stops here; media keys were
    // already turned away above.
    if (!is_sounding(request.command) && dialog_open) {
        _target.log->write("Command from outside not run while a dialog is open: " +
                           printable(name));
        _target.announcer->announce(
            fill("{0} was not run: a dialog is open.", {QString::fromStdString(name)}));
        return;
    }
    // The command first: a sound must not wait for the log.
    _target.commands->run(request.command);
    _target.log->write((door == Door::media_keys ? "Media key: " : "Command from outside: ") +
                       name);
}

}  // namespace quorvel
