#!/usr/bin/env bash
# Installs every Debian package Quorvel needs to build, run and test.
# Idempotent: when everything is present it only checks and exits.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-qpa-plugins libgl-dev
  portaudio19-dev libsndfile1-dev nlohmann-json3-dev
  libcurl4-openssl-dev libzip-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libasound2-dev
  # loudness analysis
  libebur128-dev
  # the library: tags (TagLib) and XSPF playlists (pugixml)
  libtag1-dev libpugixml-dev
  # OSC from other programs (liblo), and its tools the tests send and listen with
  liblo-dev liblo-tools
  # MIDI controllers: RtMidi with the ALSA sequencer and JACK MIDI
  librtmidi-dev
  # speech for the time calls in the headphones
  libespeak-ng-dev
  # the Windows type check of every source
  g++-mingw-w64-x86-64-posix
  # desktop installation and the Debian package
  desktop-file-utils appstream dpkg-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsamplerate0-dev libsoxr-dev
  # the peer loudness meter the analysis is checked and timed against
  ffmpeg
  jackd2 libjack-jackd2-dev libasound2-plugins alsa-utils
  xvfb xauth xdotool dbus dbus-x11 at-spi2-core python3 python3-pyatspi
  # the credential store the stream password is kept in, on the test's own session bus
  gnome-keyring
  # the desktop media-player client the media keys are tested with
  playerctl
  orca speech-dispatcher libxtst-dev openbox
  openssl ca-certificates
  # fuzzing: clang with its libFuzzer and sanitizer runtimes, llvm-symbolizer for the reports
  clang libclang-rt-14-dev llvm
  # streaming the show: libshout, the encoders, the credential store; a local Icecast for tests,
  # with a certificate made by openssl for its TLS port
  libshout3-dev libvorbis-dev libogg-dev libopus-dev libmp3lame-dev qtkeychain-qt6-dev icecast2
  openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install_deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install_deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
