#pragma once
// The device layer on PortAudio.
// Thread use: UI thread for everything; PortAudio calls the stream callbacks on its own threads.
// PortAudio is initialised when the backend is made and terminated when it is destroyed;
// `refresh` terminates and initialises it again so that its device list is read afresh (it only
// takes effect when no other part of the process holds PortAudio initialised, and never after a
// device was lost while PortAudio's JACK layer was in use; see `_keep_initialised`).
#include <map>
#include <memory>
#include <vector>

#include "audio/devices/audio_backend.h"

namespace quorvel {

class PortAudioBackend : public AudioBackend {
  public:
    PortAudioBackend();
    ~PortAudioBackend() override;
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    bool available() const override;
    std::string unavailable_reason() const override;
    void refresh() override;
    std::optional<std::vector<HostApiInfo>> host_apis() const override;
    std::optional<std::vector<DeviceInfo>> devices() const override;
    std::optional<DeviceInfo> device(int index) const override;
    std::optional<int> default_output_device() const override;
    std::optional<int> default_input_device() const override;
    OpenResult open_stream(const StreamRequest& request) override;
    std::optional<BackendError> start_stream(StreamId stream) override;
    std::optional<BackendError> stop_stream(StreamId stream) override;
    std::optional<BackendError> close_stream(StreamId stream) override;
    bool stream_running(StreamId stream) const override;
    void drop_stream(StreamId stream) override;

    struct Stream;

  private:
    void _initialise();
    void _terminate();

    bool _initialised = false;
    std::string _reason;
    std::map<StreamId, std::unique_ptr<Stream>> _streams;
    // Streams of a JACK server that went away: PortAudio would wait forever to close them, so
    // they stay as they are until the process ends.
    std::vector<std::unique_ptr<Stream>> _abandoned;
    // PortAudio's JACK layer holds a client of its own from initialisation on.
    bool _jack_layer = false;
    // Set once a device was lost while that client exists: if it was its server that went away,
    // terminating PortAudio would abort the program (the JACK layer asserts that closing its
    // client succeeds), so PortAudio then stays initialised and keeps its device list.
    bool _keep_initialised = false;
    StreamId _next_id = 1;
};

}  // namespace quorvel
