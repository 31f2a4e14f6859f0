#!/usr/bin/python3
"""Writes short WAV tracks and a library file that lists them into the data folder the program
reads at start (APPDATA/Quorvel), so an accessibility check starts with a known track list.
Usage as a program: music_library.py <appdata> <music folder> <seconds> <name>..."""
import json
import math
import os
import struct
import sys
import wave


def write_track(path, seconds, rate=44100):
    """A quiet stereo sine tone, 16-bit."""
    frames = int(seconds * rate)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        data = bytearray()
        for k in range(frames):
            v = int(3000 * math.sin(2 * math.pi * 440 * k / rate))
            data += struct.pack("<hh", v, v)
        out.writeframes(bytes(data))


def write_library(appdata, music, names, seconds):
    """Writes one WAV per name into `music` and the library listing them in this order."""
    os.makedirs(music, exist_ok=True)
    tracks = []
    for name in names:
        path = os.path.join(music, name + ".wav")
        write_track(path, seconds)
        tracks.append({"path": path, "name": name, "fade_in": 0.0, "fade_out": 0.0,
                       "hot_cue": None, "intro": None, "outro": None, "hot_cues": {}})
    folder = os.path.join(appdata, "Quorvel")
    os.makedirs(folder, exist_ok=True)
    library = {"tracks": tracks, "queue": [], "next_queue": [], "recently_played": []}
    with open(os.path.join(folder, "library.json"), "w", encoding="utf-8") as out:
        json.dump(library, out, indent=2, ensure_ascii=False)


if __name__ == "__main__":
    write_library(sys.argv[1], sys.argv[2], sys.argv[4:], float(sys.argv[3]))
