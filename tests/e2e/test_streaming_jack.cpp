// Going live through the real window on a private JACK server to a private Icecast server: F11,
// the password asked once and kept only where it belongs, a 1 kHz effect found in the stream
// FFmpeg pulls from the server, a track's tags as the server's now-playing title, the server
// stopped and started again under a running stream, a wrong password, and servers that never
// answer or answer garbage, which must not hold up the window.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QInputDialog>
#include <QListWidget>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "icecast_server.h"
#include "jack_window_fixture.h"
#include "ui/capabilities/streaming/streaming.h"
#include "ui/controllers/secret_store.h"
#include "ui/controllers/soundboard.h"
#include "ui/panels/music_panel.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// The share of the power of `n` samples from `at` that lies at `hz` (Goertzel).
double tone_share(const std::vector<float>& x, std::size_t at, std::size_t n, double hz) {
    // The Goertzel recurrence needs just this one coefficient for the frequency; at 1000 Hz and
    // 44100 samples a second it is about 1.98.
    const double c = 2.0 * std::cos(2.0 * PI * hz / RATE);
    double s1 = 0, s2 = 0, power = 0;
    for (std::size_t i = at; i < at + n && i < x.size(); ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += double(x[i]) * x[i];
    }
    // The squared magnitude of the signal at `hz`. A pure sine of amplitude A gives (A * n / 2)^2
    // here and a summed power of n * A^2 / 2, so the ratio below comes to about 1 whatever the
    // loudness.
    const double here = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Near-silence returns 0 rather than dividing by almost nothing. `n` is the full window even
    // when `x` ended inside it, so a tone that fills only half the window scores about 0.5.
    return power > 1e-9 ? 2.0 * here / (static_cast<double>(n) * power) : 0.0;
}

// FFmpeg pulling the mount, decoded to mono floats as they arrive, each block with the moment
// it came.
class Listener {
  public:
    // `seconds` limits the decoded length, so FFmpeg ends by itself once it has received that
    // much. `input` is joined directly to the -i option and must therefore end in a space when it
    // is not empty.
    Listener(int port, const std::string& mount, int seconds, const std::string& input = "") {
        const std::string command = "ffmpeg -nostdin -loglevel error " + input +
                                    "-i http://127.0.0.1:" + std::to_string(port) + mount + " -t " +
                                    std::to_string(seconds) + " -ac 1 -ar 44100 -f f32le -";
        _pipe = popen(command.c_str(), "r");
        // Started in the constructor's body, when the lock, the buffers and the pipe it uses
        // already exist.
        _thread = std::thread([this] {
            float block[1024];
            std::size_t n = 0;
            // fread returns once it has 1024 samples or the pipe has ended, so arrival times are
            // about 23 ms apart at best. Without a pipe the loop is skipped and the listener is
            // done at once, which ends the waits of the tests.
            while (_pipe && (n = fread(block, sizeof(float), 1024, _pipe)) > 0) {
                std::lock_guard guard(_lock);
                _samples.insert(_samples.end(), block, block + n);
                // Stores the total after this block, not the index of its first sample: after two
                // full blocks the entries are 1024 and 2048.
                _arrivals.push_back({_samples.size(), Clock::now()});
            }
            // Set after the last samples are stored, so a caller that sees done() gets the whole
            // recording from samples().
            _done = true;
        });
    }
    ~Listener() {
        // The reader must have left fread before the pipe is closed. This blocks until FFmpeg
        // closes its output, so leaving a listener's scope early can still take the rest of its
        // `seconds`.
        _thread.join();
        if (_pipe) pclose(_pipe);
    }
    std::size_t size() {
        std::lock_guard guard(_lock);
        return _samples.size();
    }
    bool done() const { return _done; }
    std::vector<float> samples() {
        std::lock_guard guard(_lock);
        // Returns a copy made under the lock, so the caller can analyse it while the reader goes
        // on appending.
        return _samples;
    }
    // When the sample at `index` had come.
    Clock::time_point arrival(std::size_t index) {
        std::lock_guard guard(_lock);
        // The totals only grow, so the first one above `index` belongs to the block that brought
        // it: sample 1024 came with the block that ended at 2048, not with the one that ended at
        // 1024. An index that has not come yet gets the present moment.
        for (const auto& [end, when] : _arrivals)
            if (end > index) return when;
        return Clock::now();
    }

  private:
    FILE* _pipe = nullptr;
    std::mutex _lock;
    std::vector<float> _samples;
    // Pairs of the total number of samples after a block and the moment it was stored, in order of
    // arrival; guarded by `_lock` together with `_samples`.
    std::vector<std::pair<std::size_t, Clock::time_point>> _arrivals;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

// The first sample from which 1 kHz fills a 2048-sample window, searched from `from`.
std::optional<std::size_t> tone_start(const std::vector<float>& x, std::size_t from) {
    // Windows of 46 ms, moved on by 6 ms. The share grows with the part of the window the tone
    // fills, so 0.8 can be passed up to about 400 samples before the tone really begins. Fewer
    // than 2048 samples after `from` give no result.
    for (std::size_t at = from; at + 2048 <= x.size(); at += 256)
        if (tone_share(x, at, 2048, 1000.0) > 0.8) return at;
    return std::nullopt;
}

// Points the program at a server on this machine and leaves the port to the individual tests,
// because each starts its own servers. The tests drive the window by keys and judge it by the
// sentences collected in `said`, by the server's status and by what a Listener decodes.
class JackStreaming : public JackWindowTest {
  protected:
    void SetUp() override {
        JackWindowTest::SetUp();
        // Adds to the existing permission bits, so a server process running under another account
        // can still work inside the directory.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all,
                                     std::filesystem::perm_options::add);
        use_jack_system();
        config.set(keys::streaming::server, "127.0.0.1");
        config.set(keys::streaming::mount, "/live.ogg");
        config.set(keys::streaming::station, "Quorvel Test FM");
    }

    // Matches a whole sentence among all those said so far. A sentence from an earlier attempt
    // counts too, so a test clears `said` before it waits for the same outcome again.
    bool heard(const QString& sentence) { return said.contains(sentence); }
    bool wait_said(const QString& sentence, std::chrono::milliseconds limit = 20000ms) {
        return eventually_processing([&] { return heard(sentence); }, limit);
    }
    // How long one key press kept the window busy.
    Clock::duration timed_press(Qt::Key key) {
        const auto before = Clock::now();
        press(key);
        return Clock::now() - before;
    }
    std::string secrets_file() const { return (dir / "stream_password").string(); }

    // Adds what Icecast itself wrote; the tests here all keep their server in `ice`, so these two
    // paths fit each of them.
    void print_logs() override {
        JackWindowTest::print_logs();
        for (const auto& f :
             {dir / "ice" / "icecast-output.txt", dir / "ice" / "logs" / "error.log"})
            std::printf("%s:\n%s\n", f.string().c_str(), read_text(f).c_str());
    }
};

TEST_F(JackStreaming, TheToneAndTheTitleReachListenersAndTheStreamComesBackAfterARestart) {
    // The checks below read the password back from a file, so they apply only where no credential
    // store is running.
    if (SecretStore::store_runs()) GTEST_SKIP() << "a credential store runs here";
    const std::string password = "hunter2-stream";
    IcecastServer server(dir / "ice", free_port(), password);
    ASSERT_TRUE(server.start()) << read_text(server.output_file());
    config.set(keys::streaming::port, server.port());
    const auto tone = dir / "tone.wav";
    write_wav(tone, RATE, 2, 3 * RATE, [](std::size_t i, int) {
        return 0.3f * static_cast<float>(std::sin(2 * PI * 1000.0 * i / RATE));
    });
    config.set(keys::sfx::slot_files, Json({{"q", tone.string()}}));
    // A track whose tags name it.
    const auto song = dir / "song.flac";
    {
        SF_INFO info{};
        info.samplerate = RATE;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(song.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // FLAC keeps its tags ahead of the audio, so they are set before the first frames are
        // written.
        sf_set_string(f, SF_STR_ARTIST, "Test Artist");
        sf_set_string(f, SF_STR_TITLE, "Test Title");
        std::vector<float> frames(2 * 8 * RATE);
        for (std::size_t i = 0; i < frames.size() / 2; ++i)
            frames[2 * i] = frames[2 * i + 1] =
                0.2f * static_cast<float>(std::sin(2 * PI * 440.0 * i / RATE));
        // Counts frames, not samples: 352800 frames are the 705600 floats of the buffer.
        sf_writef_float(f, frames.data(), 8 * RATE);
        sf_close(f);
    }
    library.add(song.string());
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The slot has to be decoded before Q is pressed, or there would be no effect to send.
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    int asked = 0;
    // Answers dialogs in place of a user. Only the password dialog is accepted and counted; a
    // dialog of another kind is cancelled, so an unexpected one cannot block the test.
    window->seam().run = [&](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        if (!input || input->objectName() != "stream_password_dialog")
            return int(QDialog::Rejected);
        ++asked;
        input->setTextValue(QString::fromStdString(password));
        return int(QDialog::Accepted);
    };
    const QString server_name = QStringLiteral("127.0.0.1:%1").arg(server.port());

    // F11: the password is asked for, kept in a file only the user reads, and the stream starts.
    press(Qt::Key_F11);
    ASSERT_TRUE(wait_said("Streaming to " + server_name + ".")) << said.join('\n').toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(read_text(secrets_file()), password);
    // The mask drops the bits outside owner, group and others; what remains must be exactly read
    // and write for the owner.
    EXPECT_EQ(std::filesystem::status(secrets_file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // No track yet: listeners see the station name.
    EXPECT_TRUE(eventually_processing(
        [&] { return server.status().find("\"title\":\"Quorvel Test FM\"") != std::string::npos; },
        20000ms))
        << server.status();

    // The effect, heard by a listener of the server; the delay from the key to the listener.
    std::optional<std::size_t> found;
    {
        Listener listener(server.port(), "/live.ogg", 6);
        // A second of decoded stream shows that the listener is really connected before the key is
        // pressed. It also leaves about five of its six seconds for the delay and the tone.
        ASSERT_TRUE(eventually_processing(
            [&] { return listener.size() >= RATE || listener.done(); }, 20000ms));
        // The search starts here, so nothing pulled before the key press can be taken for the
        // effect.
        const std::size_t before_key = listener.size();
        window->focus_workspace(Region::sfx);
        const auto key_at = Clock::now();
        press(Qt::Key_Q);
        ASSERT_TRUE(eventually_processing([&] { return listener.done(); }, 30000ms));
        const auto pulled = listener.samples();
        found = tone_start(pulled, before_key);
        ASSERT_TRUE(found) << "no 1 kHz in " << pulled.size() << " pulled samples";
        // Wall-clock time from the key to the arrival of the block that holds the tone. The second
        // figure printed is a distance within the stream: 88200 samples after `before_key` would
        // be 2.000 s. Neither is checked against a limit.
        const double delay =
            std::chrono::duration<double>(listener.arrival(*found) - key_at).count();
        std::printf(
            "pulled %zu samples; the tone came to the listener %.3f s after the key "
            "(%.3f s of stream after the key's moment)\n",
            pulled.size(), delay, static_cast<double>(*found - before_key) / RATE);
        // Starting 4096 samples (93 ms) later puts the window past the onset, so the stricter 0.9
        // is fair. It ends 12288 samples, about 0.28 s, after the start found, well inside the
        // three-second tone.
        EXPECT_GT(tone_share(pulled, *found + 4096, 8192, 1000.0), 0.9);
    }

    // A track: its tags become the title on the server.
    window->focus_workspace(Region::music_list);
    window->music_panel().track_list()->setCurrentRow(0);
    press(Qt::Key_Return);
    EXPECT_TRUE(eventually_processing(
        [&] {
            // One answer is fetched for both searches, so title and artist are seen in the same
            // state of the server.
            const auto s = server.status();
            return s.find("\"title\":\"Test Title\"") != std::string::npos &&
                   s.find("\"artist\":\"Test Artist\"") != std::string::npos;
        },
        20000ms))
        << server.status();

    // The server goes away and comes back: the stream returns by itself.
    const auto down_at = Clock::now();
    // The clock was read before this call, so the time printed for noticing the loss includes the
    // time the server took to stop.
    server.stop();
    ASSERT_TRUE(wait_said("The stream was lost. Reconnecting.")) << said.join('\n').toStdString();
    const auto noticed = Clock::now() - down_at;
    // The same server object is started again and the program's settings are not touched, so the
    // stream has to return without a key press.
    ASSERT_TRUE(server.start());
    const auto up_at = Clock::now();
    // The wait is longer than the ten seconds allowed below, so a slightly late return fails with
    // its measured time and not just as a missing sentence.
    ASSERT_TRUE(wait_said("Streaming again.", 15000ms)) << said.join('\n').toStdString();
    const auto back = Clock::now() - up_at;
    std::printf(
        "loss noticed %.0f ms after the server stopped; streaming again %.0f ms after it "
        "started\n",
        ms(noticed), ms(back));
    EXPECT_LT(back, 10s);
    // Icecast lists a listenurl for a mounted source, so this confirms on the server's side what
    // the window has announced.
    EXPECT_TRUE(eventually_processing(
        [&] { return server.status().find("\"listenurl\"") != std::string::npos; }, 10000ms));

    // The same key ends a running stream. The sentence is looked up without waiting, so it must
    // have been said by the time the press returns.
    press(Qt::Key_F11);
    EXPECT_TRUE(heard("Stream ended."));
    EXPECT_FALSE(window->capability<Streaming>().active());
    window->shutdown();  // settings saved
    EXPECT_EQ(read_text(dir / "config.json").find(password), std::string::npos);
    EXPECT_EQ(read_text(log.path()).find(password), std::string::npos);
    // Finding this line shows that the log was written, so the password's absence from it means
    // something.
    EXPECT_NE(read_text(log.path()).find("Stream started: " + server_name.toStdString()),
              std::string::npos);
}

// TLS to the server's TLS port: a certificate the system does not trust ends the attempt before
// the password goes out; once trusted (SSL_CERT_FILE, as OpenSSL takes it), the stream goes live
// in Ogg Opus and a listener hears the effect.
TEST_F(JackStreaming, OverTlsAnUntrustedServerNeverGetsThePasswordAndOpusReachesListeners) {
    if (SecretStore::store_runs()) GTEST_SKIP() << "a credential store runs here";
    const auto tls = dir / "tls";
    std::filesystem::create_directories(tls);
    // A self-signed certificate for the loopback address, with an unencrypted key so that the
    // server can start without a passphrase. What openssl prints goes to a file, which is shown if
    // the command fails.
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost -keyout '" +
        (tls / "key.pem").string() + "' -out '" + (tls / "cert.pem").string() + "' > '" +
        (tls / "openssl.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0) << read_text(tls / "openssl.txt");
    // Certificate and key together in one file for the server. The temporary stream is destroyed
    // at the end of the statement, so the file is complete before its permissions are changed.
    std::ofstream(tls / "server.pem") << read_text(tls / "cert.pem") << read_text(tls / "key.pem");
    std::filesystem::permissions(tls, std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    chmod((tls / "server.pem").c_str(), 0644);

    const std::string password = "tls-only-secret";
    const int tls_port = free_port();
    // The server has two ports: the program streams to the TLS one, while the listener and the
    // status use the plain one.
    IcecastServer server(dir / "ice", free_port(), password, tls / "server.pem", tls_port);
    ASSERT_TRUE(server.start()) << read_text(server.output_file());
    // Stored before the window opens, so F11 finds a password and no dialog has to supply one; the
    // dialogs are cancelled in this test.
    SecretStore kept(secrets_file(), false);
    kept.write(password, [](bool, bool) {});
    const auto tone = dir / "tone.wav";
    write_wav(tone, RATE, 2, 3 * RATE, [](std::size_t i, int) {
        return 0.3f * static_cast<float>(std::sin(2 * PI * 1000.0 * i / RATE));
    });
    config.set(keys::sfx::slot_files, Json({{"q", tone.string()}}));
    config.set(keys::streaming::port, tls_port);
    config.set(keys::streaming::tls, true);
    config.set(keys::streaming::encoder, std::string("opus"));
    config.set(keys::streaming::mount, std::string("/live.opus"));
    const char* authorities_before = std::getenv("SSL_CERT_FILE");
    // A copy, because the pointer from getenv may no longer be valid once the variable is changed.
    const std::string kept_authorities = authorities_before ? authorities_before : "";
    // The first attempt must not find a setting inherited from the environment that could alter
    // which certificates are trusted.
    unsetenv("SSL_CERT_FILE");
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    window->seam().run = [](QDialog&) { return int(QDialog::Rejected); };

    press(Qt::Key_F11);
    ASSERT_TRUE(wait_said("The server's certificate is not trusted. The password was not sent."))
        << said.join('\n').toStdString();
    // An untrusted certificate ends the attempt for good, unlike an unreachable server, which is
    // tried again. The state may change a little after the sentence, hence the wait.
    EXPECT_TRUE(
        eventually_processing([&] { return !window->capability<Streaming>().active(); }, 5000ms));

    // Being self-signed, the certificate serves as its own authority. The window stays open, so
    // the new attempt has to pick up the changed variable.
    setenv("SSL_CERT_FILE", (tls / "cert.pem").c_str(), 1);
    said.clear();
    press(Qt::Key_F11);
    const QString name = QStringLiteral("127.0.0.1:%1").arg(tls_port);
    // Kept in a variable rather than asserted here: a failed ASSERT leaves the test at once, and
    // the environment would not be restored.
    const bool live = wait_said("Streaming to " + name + ".");
    if (kept_authorities.empty())
        unsetenv("SSL_CERT_FILE");
    else
        setenv("SSL_CERT_FILE", kept_authorities.c_str(), 1);
    ASSERT_TRUE(live) << said.join('\n').toStdString();
    {
        // Silent Opus pages are tiny: FFmpeg reads seconds of them before its first sample, so
        // it listens for longer than the tone needs.
        Listener listener(server.port(), "/live.opus", 10);
        ASSERT_TRUE(eventually_processing(
            [&] { return listener.size() >= RATE || listener.done(); }, 20000ms));
        const std::size_t before_key = listener.size();
        window->focus_workspace(Region::sfx);
        press(Qt::Key_Q);
        ASSERT_TRUE(eventually_processing([&] { return listener.done(); }, 30000ms));
        const auto pulled = listener.samples();
        const auto found = tone_start(pulled, before_key);
        // Only for the failure message: the loudness tells silence from sound, and the best share
        // over the whole recording shows whether the tone came at all, even before the key.
        double power = 0, best = 0;
        for (float x : pulled) power += double(x) * x;
        for (std::size_t at = 0; at + 2048 <= pulled.size(); at += 2048)
            best = std::max(best, tone_share(pulled, at, 2048, 1000.0));
        ASSERT_TRUE(found) << "no 1 kHz in " << pulled.size() << " pulled samples, rms "
                           << std::sqrt(power / std::max<std::size_t>(1, pulled.size()))
                           << ", best share " << best;
        std::printf("over TLS in Opus: pulled %zu samples, the tone from sample %zu\n",
                    pulled.size(), *found);
        EXPECT_GT(tone_share(pulled, *found + 4096, 8192, 1000.0), 0.9);
    }
    press(Qt::Key_F11);
    EXPECT_TRUE(heard("Stream ended."));
    window->shutdown();
    EXPECT_EQ(read_text(log.path()).find(password), std::string::npos);
}

TEST_F(JackStreaming, AWrongPasswordIsSaidAndBadServersNeverHoldUpTheWindow) {
    if (SecretStore::store_runs()) GTEST_SKIP() << "a credential store runs here";
    IcecastServer server(dir / "ice", free_port(), "the-right-one");
    ASSERT_TRUE(server.start()) << read_text(server.output_file());
    SecretStore kept(secrets_file(), false);
    // Stored in advance, so the server receives a wrong password without any dialog being
    // answered.
    kept.write("a-wrong-one", [](bool, bool) {});
    ASSERT_NO_FATAL_FAILURE(open_window());
    window->seam().run = [](QDialog&) { return int(QDialog::Rejected); };

    config.set(keys::streaming::port, server.port());
    press(Qt::Key_F11);
    ASSERT_TRUE(wait_said("The server refused the password.")) << said.join('\n').toStdString();
    // A refused password ends the attempt instead of being tried again, so the next F11 in this
    // test starts a stream and does not stop one.
    EXPECT_TRUE(
        eventually_processing([&] { return !window->capability<Streaming>().active(); }, 5000ms));
    said.clear();

    // A listener that never answers, and one that answers garbage.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the kernel chooses a free one; getsockname then tells which.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    const int silent_port = ntohs(a.sin_port);
    ::listen(silent, 8);  // the kernel completes connections; nobody reads or writes them

    const int noisy = socket(AF_INET, SOCK_STREAM, 0);
    // The address still holds the first socket's port, and binding to that again would fail.
    a.sin_port = 0;
    ASSERT_EQ(bind(noisy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(noisy, reinterpret_cast<sockaddr*>(&a), &len);
    const int noisy_port = ntohs(a.sin_port);
    ::listen(noisy, 8);
    std::thread garbage([noisy] {
        // Serves connections one after another and closes each after the reply. The loop ends when
        // accept fails, which the shutdown at the end of the test brings about.
        for (int c; (c = accept(noisy, nullptr, nullptr)) >= 0; close(c)) {
            // A greeting in the style of FTP or mail servers, not an HTTP status line. The length
            // written leaves out the terminating zero.
            const char reply[] = "220 welcome to some other service\r\n\r\n";
            (void)!write(c, reply, sizeof reply - 1);
        }
    });

    // Each round ends its stream with F11, so the next begins stopped and connects with the port
    // set for it.
    for (const int port : {silent_port, noisy_port}) {
        SCOPED_TRACE(port == silent_port ? "never answers" : "answers garbage");
        said.clear();
        config.set(keys::streaming::port, port);
        const auto go = timed_press(Qt::Key_F11);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(port);
        EXPECT_TRUE(heard("Connecting to " + name + "."));
        // The window keeps turning while the streamer waits on the server.
        Clock::duration longest{};
        auto last = Clock::now();
        ASSERT_TRUE(eventually_processing(
            [&] {
                // The condition is evaluated again and again between turns of the event loop, so
                // the gap between two evaluations covers the events handled meanwhile. The longest
                // gap is therefore how long the window was held up, polling pause included.
                longest = std::max(longest, Clock::now() - last);
                last = Clock::now();
                return heard("Cannot reach " + name + ". Trying again.");
            },
            20000ms))
            << said.join('\n').toStdString();
        // Pressed while the program is still set on trying again, so ending must not wait for a
        // connection attempt to finish.
        const auto end = timed_press(Qt::Key_F11);
        std::printf(
            "Go Live took %.1f ms, End Stream %.1f ms; the window's longest pause while "
            "connecting %.1f ms\n",
            ms(go), ms(end), ms(longest));
        EXPECT_LT(go, 500ms);
        EXPECT_LT(end, 500ms);
        EXPECT_LT(longest, 500ms);
        EXPECT_TRUE(heard("Stream ended."));
        // A reply that makes no sense must be reported as an unreachable server, not blamed on the
        // password.
        EXPECT_FALSE(heard("The server refused the password."));
    }
    // On Linux this wakes the thread blocked in accept, which closing the descriptor alone would
    // not reliably do. The join has to follow, since destroying a thread that is still joinable
    // ends the process.
    shutdown(noisy, SHUT_RDWR);
    close(noisy);
    garbage.join();
    close(silent);
    // Settings are saved here, so the configuration file is searched for the password only
    // afterwards.
    window->shutdown();
    EXPECT_EQ(read_text(dir / "config.json").find("a-wrong-one"), std::string::npos);
    EXPECT_EQ(read_text(log.path()).find("a-wrong-one"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::test
