#!/usr/bin/env python3
"""Type-checks every C++ source of src/ for Windows with Debian's mingw-w64 compiler.

Windows is the program's first home, but nothing here links a Windows build (Debian has no
Windows builds of Qt or PortAudio). A syntax-only pass with the Windows compiler still catches
what breaks there: a wide path passed where a narrow one is wanted, a POSIX-only constant, a
Windows call without its declaration. Qt's headers come from the Linux build (their platform
detection follows the compiler); the other system headers are searched only after mingw's own, so
mingw's C library wins.

Usage: check_windows.py BUILD_DIR   (a configured build with compile_commands.json)
Exits non-zero and names each file that fails.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
COMPILER = "x86_64-w64-mingw32-g++-posix"

# Sources built only on other systems: the Windows build has its own file for each.
OTHER_PLATFORMS = (
    "_linux.cpp",
    "_posix.cpp",
    "_other.cpp",
    "speech_synth_espeak.cpp",
)

# Files that include a library header Debian has no Windows build of. The Windows build gets
# these headers from the library's own Windows package; here they would pull in POSIX or ALSA
# headers and fail for reasons that are not ours.
SKIPPED = {
    "src/audio/devices/portaudio_backend.cpp": "PortAudio's WASAPI header (pa_win_wasapi.h) has no Debian build",
    "src/core/osc_request.cpp": "liblo's headers reach POSIX socket headers (no Windows build in Debian)",
}

# The RtMidi back end and other macros of the Linux build, as the Windows build defines them.
DEFINE_MAP = {
    "-D__LINUX_ALSA__": "-D__WINDOWS_MM__",
    "-D__UNIX_JACK__": None,
}


def flags_of(command: str, build_dir: Path) -> list[str]:
    """The include and define flags of one compile command, turned into mingw's search order."""
    args = shlex.split(command)
    out: list[str] = []
    i = 0
    while i < len(args):
        a = args[i]
        value = None
        if a in ("-I", "-isystem", "-D") and i + 1 < len(args):
            value = args[i + 1]
            i += 1
        elif a.startswith("-isystem"):
            value = a[len("-isystem"):]
            a = "-isystem"
        elif a.startswith("-I"):
            value = a[2:]
            a = "-I"
        elif a.startswith("-D"):
            value = a[2:]
            a = "-D"
        i += 1
        if value is None:
            continue
        if a == "-D":
            flag = "-D" + value
            mapped = DEFINE_MAP.get(flag, flag)
            if mapped:
                out.append(mapped)
            continue
        path = str(Path(value))
        if path.startswith(str(ROOT)) or path.startswith(str(build_dir)) or "/qt6" in path:
            out.append("-I" + path)  # ours, generated, or Qt
        else:
            out.append("-idirafter" + path)
    return out


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build_dir = Path(sys.argv[1]).resolve()
    if shutil.which(COMPILER) is None:
        print(f"{COMPILER} is missing (Debian package g++-mingw-w64-x86-64-posix)")
        return 1
    commands = json.loads((build_dir / "compile_commands.json").read_text())
    by_file: dict[str, list[str]] = {}
    by_dir: dict[str, list[str]] = {}
    for entry in commands:
        path = Path(entry["file"]).resolve()
        try:
            rel = path.relative_to(ROOT).as_posix()
        except ValueError:
            continue
        if not rel.startswith("src/"):
            continue
        flags = flags_of(entry.get("command") or shlex.join(entry["arguments"]), build_dir)
        by_file[rel] = flags
        merged = by_dir.setdefault(str(Path(rel).parent), [])
        merged.extend(f for f in flags if f not in merged)

    listed = subprocess.run(["git", "ls-files", "src/*.cpp"], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.split()
    files = [f for f in listed if not f.endswith(OTHER_PLATFORMS)]
    skipped = [f for f in files if f in SKIPPED]
    checked = [f for f in files if f not in SKIPPED]

    tail = ["-idirafter/usr/include", "-idirafter/usr/include/x86_64-linux-gnu"]

    def check(rel: str) -> tuple[str, int, str]:
        flags = by_file.get(rel) or by_dir.get(str(Path(rel).parent))
        if flags is None:
            return rel, 1, "no compile flags for its folder in compile_commands.json"
        cmd = [COMPILER, "-std=c++20", "-fsyntax-only", "-w", "-DUNICODE", "-D_UNICODE",
               *flags, *tail, str(ROOT / rel)]
        result = subprocess.run(cmd, capture_output=True, text=True)
        return rel, result.returncode, result.stderr

    jobs = max(1, min(2, os.cpu_count() or 1))
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(check, checked))

    failed = [(rel, err) for rel, rc, err in results if rc != 0]
    for rel, err in failed:
        lines = [l for l in err.splitlines() if "error" in l][:5]
        print(f"FAILS for Windows: {rel}")
        for line in lines:
            print("    " + line)
    print(f"checked {len(checked)} files for Windows, {len(checked) - len(failed)} pass, "
          f"{len(failed)} fail; skipped {len(skipped)}:")
    for rel in skipped:
        print(f"  {rel}: {SKIPPED[rel]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
