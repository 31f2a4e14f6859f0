/*
 * Runs a Python HTTPS server as a child process and gives tests its addresses, its CA files and a
 * log of its requests. The constructor does all the work in a fixed order: it creates the folders,
 * has openssl make the certificates, then spawns the server and waits until both ports accept
 * connections. Tests and server share nothing but files: put() writes what is served, requests()
 * reads the log, and the ports arrive through two small files. A failure at any of these steps is
 * thrown from the constructor, so an object that exists has a server that answered.
 */
#pragma once
// A real HTTPS server on 127.0.0.1 for the updater tests: https_server.py behind a certificate
// signed by a test CA made for this run. The server's output goes to a file in its folder; the
// owner stops it. Also makes a second CA that did not sign the server's certificate.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this; it hands the child the environment of the tests.
extern char** environ;

namespace quorvel::test {

class HttpsTestServer {
  public:
    // Everything (certificates, served files, logs) lives in `folder`; files to serve go into
    // root().
    explicit HttpsTestServer(std::filesystem::path folder) : _folder(std::move(folder)) {
        // Creates _folder too, as the parent of www, so the certificate step can change into it.
        std::filesystem::create_directories(root());
        make_certificates();
        start();
    }
    ~HttpsTestServer() { stop(); }
    // A copy would hold the same process id, and both objects would stop and wait for the same
    // child.
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::filesystem::path root() const { return _folder / "www"; }
    std::filesystem::path ca_file() const { return _folder / "ca.pem"; }
    std::filesystem::path other_ca_file() const { return _folder / "other_ca.pem"; }
    int port() const { return _port; }
    int stall_port() const { return _stall_port; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(_port) + path;
    }

    void put(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller sends a request. An existing file of that name is replaced.
        std::ofstream(root() / name, std::ios::binary) << bytes;
    }

    // "path\tUser-Agent" per request so far.
    std::vector<std::string> requests() const {
        // Before the log exists the stream fails to open and the result is an empty list.
        std::ifstream in(root() / "requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void stop() {
        // Makes a second call harmless. It also keeps kill() away from 0 and -1, which would
        // signal a whole process group or every process it may reach.
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
    }

  private:
    void run(const std::string& command) const {
        // The command runs inside the folder, so file names in it are relative. The folder's path
        // is put in single quotes and must not contain one itself.
        const std::string line =
            "cd '" + _folder.string() + "' && " + command + " >>openssl.log 2>&1";
        if (std::system(line.c_str()) != 0) {
            throw std::runtime_error("certificate step failed: " + command + " (see " +
                                     (_folder / "openssl.log").string() + ")");
        }
    }

    void make_certificates() const {
        // Each request makes a new P-256 key without a passphrase, so neither openssl nor the
        // server stops to ask for one.
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        for (const std::string name : {"ca", "other_ca"}) {
            run("openssl req -x509 " + key + " -keyout " + name + ".key -out " + name +
                ".pem -days 2 -subj '/CN=Updater Test " + name +
                "' -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign");
        }
        // The client connects to an IP address, which is matched against the IP entry here and not
        // against the DNS one. The stream is closed before openssl reads the file below.
        std::ofstream(_folder / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "keyUsage=critical,digitalSignature\n"
                                                 "extendedKeyUsage=serverAuth\n";
        run("openssl req " + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
        // Signed with ca.key only, which is why other_ca.pem can't verify this certificate.
        run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -out server.pem -days 2 -extfile server.ext");
    }

    static int read_port(const std::filesystem::path& file) {
        std::ifstream in(file);
        // Stays 0 when the file doesn't exist yet or is still empty, which start() takes as not
        // ready.
        int port = 0;
        in >> port;
        return port;
    }

    static bool accepts_connections(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    void start() {
        const std::string script =
            std::string(QUORVEL_SOURCE_DIR) + "/tests/core/updater_support/https_server.py";
        const std::string log = (_folder / "server.log").string();
        std::vector<std::string> args = {"python3",
                                         script,
                                         "--cert",
                                         (_folder / "server.pem").string(),
                                         "--key",
                                         (_folder / "server.key").string(),
                                         "--root",
                                         root().string(),
                                         "--port-file",
                                         (_folder / "port").string(),
                                         "--stall-port-file",
                                         (_folder / "stall_port").string()};
        // The pointers lead into the strings of args, so args must not change until the spawn is
        // done. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Comes after the open of stdout, so that errors land in the same log.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // The error is the return value; errno is not used.
        const int rc = ::posix_spawnp(&_pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            _pid = -1;
            throw std::runtime_error("could not start python3");
        }
        // Wait until both ports are reported and answer; python may start slowly on a busy box.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG the result is 0 while the child runs. Once it is reaped its id may be
            // reused, so _pid is cleared before throwing.
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                throw std::runtime_error("the test server exited; see " + log);
            }
            _port = read_port(_folder / "port");
            _stall_port = read_port(_folder / "stall_port");
            if (_port > 0 && _stall_port > 0 && accepts_connections(_port) &&
                accepts_connections(_stall_port)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // An exception from the constructor means the destructor doesn't run, so the child has to
        // be stopped here.
        stop();
        throw std::runtime_error("the test server did not start; see " + log);
    }

    std::filesystem::path _folder;
    pid_t _pid = -1;
    int _port = 0;
    int _stall_port = 0;
};

}  // namespace quorvel::test
